/*
 * Builds the settings page as a scrolling column of cards and keeps them in step with the
 * application context and three services that may be absent. The widgets are made once in `build`;
 * `refresh` then fills them from the context, and needs the build to have happened. Changes travel
 * the other way through the button and combo handlers, which write to the context or ask a service
 * to act. The first refresh that finds the new-version or the synchronisation service also
 * subscribes to its signal, so that part of the page is redrawn between refreshes. Pairing hands
 * one key both to the synchronisation service and to a dialog that shows it as a QR code and as
 * text.
 */
#include "desktop/screens/impostazioni.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

#include "core/distribuzione.h"
#include "core/errore.h"
#include "core/sito.h"
#include "core/versione.h"
#include "desktop/app_context.h"
#include "desktop/istanza.h"
#include "desktop/screens/impostazioni_testi.h"
#include "desktop/servizi.h"
#include "desktop/sincronia_pc.h"
#include "desktop/theme/theme.h"
#include "desktop/ui/componenti.h"
#include "desktop/ui/guardia.h"
#include "desktop/ui/icone.h"
#include "desktop/ui/lavoro.h"
#include "desktop/ui/prompter.h"

namespace desktop::screens {

namespace {

const Registra<ImpostazioniScreen> registrato{90};

using ChiaveSync = core::sincronia::Chiave;

// The pairing code's side; the dialog's width in one column, and with the texts beside the code.
constexpr int LATO_QR = 260;
constexpr int LARGHEZZA_COLONNA = 440;
constexpr int LARGHEZZA_AFFIANCATI = 640;
namespace imp = impostazioni;

// The first text of each pair is the key under which the address is read and saved, the second is
// what the user sees. The order also decides the place in the form, two fields to a row, so moving
// a pair moves its field. The count is part of the type and must change with the list.
const std::array<std::pair<const char*, const char*>, 6> ETICHETTE_INDIRIZZO = {
    {{"name", "Nome e cognome"},
     {"street", "Via e numero"},
     {"zip", "CAP"},
     {"city", "Città"},
     {"state_or_province", "Provincia (sigla)"},
     {"country_code", "Paese (IT)"}}};

// For texts with characters outside ASCII, such as arrows, accents and guillemets, whose bytes
// have to be decoded as UTF-8.
QString u8(const char* t) { return QString::fromUtf8(t); }

QLabel* sottotitolo(const QString& t) { return ui::label(t, QStringLiteral("Subtitle")); }

}  // namespace

// ---- Services

ServizioAppNuova* ServiziPagina::app_nuova() const { return ctx_.servizio<ServizioAppNuova>(); }
// The service is looked up again at each call and not kept here, so one that turns up later is
// found. The result may be null, and the methods below turn that into a neutral answer or into no
// action.
ServizioSincronia* ServiziPagina::sincronia() const { return ctx_.servizio<ServizioSincronia>(); }
ServizioCatalogo* ServiziPagina::aggiornatore() const { return ctx_.servizio<ServizioCatalogo>(); }

// Gives version and notes as copies. An absent service and a service with nothing to report both
// come out as nullopt, so the caller has a single case for hiding its card.
std::optional<std::pair<QString, QString>> ServiziPagina::nuova_versione() const {
  const ServizioAppNuova* a = app_nuova();
  if (!a || !a->info()) return std::nullopt;
  return std::pair{QString::fromStdString(a->info()->versione), QString::fromStdString(a->info()->note)};
}

void ServiziPagina::aggiorna_ora() const {
  if (ServizioAppNuova* a = app_nuova()) a->aggiorna_ora();
}

void ServiziPagina::cerca_versione() const {
  if (ServizioAppNuova* a = app_nuova()) a->controlla(true);
}

void ServiziPagina::controlla_catalogo() const {
  if (ServizioCatalogo* a = aggiornatore()) a->controlla(true);
}

// Without the service there is still a text to show, the same one `ridisegna_sync_` uses.
QString ServiziPagina::descrizione() const {
  ServizioSincronia* s = sincronia();
  return s ? s->descrizione() : QStringLiteral("Non disponibile.");
}

// A missing service counts as not linked, just as `occupato` counts it as not busy.
bool ServiziPagina::collegato() const {
  ServizioSincronia* s = sincronia();
  return s && s->collegato();
}

bool ServiziPagina::occupato() const {
  const ServizioSincronia* s = sincronia();
  return s && s->occupato();
}

// Nullopt covers both no service and no key, which is why `mostra_qr_` can do with this one test.
std::optional<ChiaveSync> ServiziPagina::chiave() const {
  ServizioSincronia* s = sincronia();
  return s ? s->chiave() : std::nullopt;
}

void ServiziPagina::collega(const ChiaveSync& chiave) const {
  if (ServizioSincronia* s = sincronia()) s->collega(chiave);
}

void ServiziPagina::sincronizza() const {
  if (ServizioSincronia* s = sincronia()) s->sincronizza();
}

// `scollega_` passes false for "Solo questo PC" and true for "Scollega tutti".
void ServiziPagina::scollega(bool anche_server) const {
  if (ServizioSincronia* s = sincronia()) s->scollega(anche_server);
}

// ---- Pairing dialog

DialogoCollega::DialogoCollega(const ChiaveSync& chiave, QWidget* parent) : QDialog(parent) {
  // The widgets are created first and laid out afterwards, because the arrangement is chosen by
  // measuring: one column is tried against the screen's height, and the texts go beside the code
  // when it does not fit. The window is then fixed to no less than the measured size.
  setObjectName(QStringLiteral("Root"));
  setWindowTitle(QStringLiteral("Collega un telefono"));
  setModal(true);
  setMinimumWidth(440);
  auto* titolo = ui::label(QStringLiteral("Collega un telefono"), QStringLiteral("Title"));
  auto* istruzioni = ui::label(u8("Sul telefono apri Brivalto → Altro → «Collega al PC» → «Inquadra il QR»."),
                               QStringLiteral("Muted"), {.wrap = true});
  // The picture and the text field below carry the same key in two forms, one to be scanned and
  // one to be typed.
  qr = new QLabel(this);
  qr->setObjectName(QStringLiteral("QR"));
  qr->setPixmap(qr_pixmap(QString::fromStdString(core::sincronia::testo_qr(chiave)), LATO_QR));
  qr->setAlignment(Qt::AlignCenter);
  // A phone reads the code only whole: it never gives up a pixel to the layout.
  qr->setFixedSize(LATO_QR, LATO_QR);
  auto* oppure = ui::label(QStringLiteral("Oppure scrivi questo codice (serve anche per collegare un altro PC):"),
                           QStringLiteral("Muted"), {.wrap = true});
  codice = new QLineEdit(QString::fromStdString(core::sincronia::codice(chiave)), this);
  codice->setObjectName(QStringLiteral("Plain"));
  // Read-only and not disabled, so the code can still be selected and copied.
  codice->setReadOnly(true);
  codice->setAlignment(Qt::AlignCenter);
  // Consolas where it exists, the system's fixed-pitch font elsewhere.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The families are tried in this order; the monospace hint matters when neither is found. The
  // size is two points above the application's default, so it follows that default.
  f.setFamilies({QStringLiteral("Consolas"), f.family()});
  f.setStyleHint(QFont::Monospace);
  f.setPointSizeF(QFont().pointSizeF() + 2);
  codice->setFont(f);
  // The code is read whole, never scrolled.
  codice->setMinimumWidth(QFontMetrics(f).horizontalAdvance(codice->text()) + 2 * 14 + 8);
  auto* avviso = ui::label(u8("Non condividere il codice: chi lo ha può vedere e modificare la tua collezione."),
                           QStringLiteral("MutedSmall"), {.wrap = true});
  fatto = ui::button(QStringLiteral("Fatto"), QStringLiteral("Primary"));
  // Enter closes the dialog, since this is its default button.
  fatto->setDefault(true);
  connect(fatto, &QPushButton::clicked, this, &QDialog::accept);

  // One column, the code under the instructions; where the screen is too short for it, the texts
  // beside the code.
  const auto disponi = [&](bool affiancati) {
    // A widget can hold one layout at a time, so the old one has to go before the next is
    // installed. Deleting it takes its nested layouts along but leaves the widgets, which belong
    // to the dialog and are placed again below. On the first call there is no layout and the
    // delete does nothing.
    delete layout();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(26, 22, 26, 20);
    v->setSpacing(12);
    v->addWidget(titolo);
    if (affiancati) {
      auto* riga = new QHBoxLayout;
      riga->setSpacing(22);
      riga->addWidget(qr, 0, Qt::AlignTop);
      auto* testi = new QVBoxLayout;
      testi->setSpacing(12);
      for (QWidget* w : {static_cast<QWidget*>(istruzioni), static_cast<QWidget*>(oppure),
                         static_cast<QWidget*>(codice), static_cast<QWidget*>(avviso)})
        testi->addWidget(w);
      // Takes up the spare height beside the code, so the texts stay together at the top.
      testi->addStretch(1);
      riga->addLayout(testi, 1);
      v->addLayout(riga);
    } else {
      v->addWidget(istruzioni);
      v->addWidget(qr, 0, Qt::AlignHCenter);
      v->addWidget(oppure);
      v->addWidget(codice);
      v->addWidget(avviso);
    }
    auto* piede = new QHBoxLayout;
    piede->addStretch(1);
    piede->addWidget(fatto);
    v->addLayout(piede);
    // The new layout is handed back so that the caller can measure it before the window is shown.
    return v;
  };
  // The parent's screen is preferred, because the dialog has not been shown yet and should be
  // measured for the screen where the page is.
  const QScreen* schermo = parent ? parent->screen() : screen();
  // What a window frame and a task bar may take beyond the screen's free area.
  const int libera = schermo ? schermo->availableGeometry().height() - 60 : 10000;
  int larghezza = LARGHEZZA_COLONNA;
  // The labels wrap, so the height depends on the width and has to be asked for at the width the
  // window will really have.
  int altezza = disponi(false)->totalHeightForWidth(larghezza);
  if (altezza > libera) {
    // The side-by-side form is at least 640 wide, and wider when the code's minimum width asks for
    // more. If the layout needs 700, the window gets 700, and the height is measured again at that
    // width, this time on the layout just installed.
    larghezza = std::max(LARGHEZZA_AFFIANCATI, disponi(true)->totalMinimumSize().width());
    altezza = layout()->totalHeightForWidth(larghezza);
  }
  // A window keeps no height of its wrapped texts by itself: Qt would open it at two thirds of
  // the screen, with the code over the texts.
  setMinimumSize(larghezza, altezza);
  // The minimum alone would still let the window open larger; this makes it open at exactly the
  // measured size.
  resize(larghezza, altezza);
}

// ---- Page

ImpostazioniScreen::ImpostazioniScreen(AppContext& c, QWidget* parent) : Screen(c, parent) {}

void ImpostazioniScreen::build() {
  auto* fuori = new QVBoxLayout(this);
  fuori->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the window, so its texts wrap again and the scrolling is left
  // for what does not fit in height.
  scroll->setWidgetResizable(true);
  fuori->addWidget(scroll);
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("Root"));
  scroll->setWidget(root);
  auto* v = new QVBoxLayout(root);
  v->setContentsMargins(30, 26, 30, 22);
  v->setSpacing(18);
  v->addWidget(ui::label(QStringLiteral("Impostazioni"), QStringLiteral("Title")));
  v->addWidget(sezione_nuova_versione_());
  v->addWidget(sezione_generali_());
  v->addWidget(sezione_cardtrader_());
  v->addWidget(sezione_sincronia_());
  v->addWidget(sezione_dati_());
  v->addWidget(sezione_informazioni_());
  // The spare height of a tall window ends up below the last card and does not stretch the cards.
  v->addStretch(1);
}

// The card is built empty and hidden. `ridisegna_nuova_` fills and shows it once the service has a
// version to offer, and hides it again when there is none.
QWidget* ImpostazioniScreen::sezione_nuova_versione_() {
  card_nuova = new ui::Card({.spacing = 8});
  auto* kicker = ui::label(QStringLiteral("NUOVA VERSIONE"));
  // The red that reads on the theme's card: a dark one needs it lighter.
  const auto colora = [kicker](const theme::Theme& t) {
    kicker->setStyleSheet(QStringLiteral("color: %1; font-weight: 800; letter-spacing: 1px; font-size: 11px;")
                              .arg(t.colore_fisso(QStringLiteral("#DC2626"), QStringLiteral("down")).name()));
  };
  // The signal comes with a change of theme, so the first colouring is done by hand. The label is
  // the receiver of the connection, which therefore ends with the label that the lambda points to.
  colora(ctx.theme());
  connect(&ctx, &AppContext::tema_cambiato, kicker, colora);
  card_nuova->body->addWidget(kicker);
  lbl_nuova = sottotitolo({});
  lbl_nuova->setWordWrap(true);
  card_nuova->body->addWidget(lbl_nuova);
  lbl_note = ui::label({}, QStringLiteral("Muted"), {.wrap = true});
  card_nuova->body->addWidget(lbl_note);
  b_aggiorna_ora = ui::button(QStringLiteral("Aggiorna ora"), QStringLiteral("Primary"),
                              {.icon = QStringLiteral("refresh"), .icon_color = QStringLiteral("#FFFFFF")});
  connect(b_aggiorna_ora, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Aggiorna ora"), [this](auto&&...) { servizi.aggiorna_ora(); }));
  card_nuova->body->addWidget(b_aggiorna_ora, 0, Qt::AlignLeft);
  card_nuova->hide();
  return card_nuova;
}

QWidget* ImpostazioniScreen::sezione_generali_() {
  auto* gen = new ui::Card({.spacing = 10});
  gen->body->addWidget(sottotitolo(QStringLiteral("Generali")));
  auto* form = new QFormLayout;
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  riga_database_(form);
  riga_fonte_(form);
  riga_tema_(form);
  gen->body->addLayout(form);
  return gen;
}

// The path can be changed through the button, not by typing. The field is left empty here and
// `refresh` writes the current path in it.
void ImpostazioniScreen::riga_database_(QFormLayout* form) {
  auto* riga_db = new QHBoxLayout;
  ed_db = new QLineEdit;
  ed_db->setObjectName(QStringLiteral("Plain"));
  ed_db->setReadOnly(true);
  riga_db->addWidget(ed_db, 1);
  b_scegli_db = ui::button(u8("Scegli…"));
  connect(b_scegli_db, &QPushButton::clicked, this, [this] { scegli_db_(); });
  riga_db->addWidget(b_scegli_db);
  form->addRow(QStringLiteral("Database"), riga_db);
}

void ImpostazioniScreen::riga_fonte_(QFormLayout* form) {
  cb_fonte = new QComboBox;
  cb_fonte->addItem(QStringLiteral("Cardmarket (trend)"), QStringLiteral("cardmarket"));
  cb_fonte->addItem(QStringLiteral("CardTrader (minimo)"), QStringLiteral("cardtrader"));
  form->addRow(QStringLiteral("Listino di riferimento"), cb_fonte);
  // Connected after the items are in: the first item added to an empty combo becomes the current
  // one, and with the handler already attached that would store a price source nobody chose.
  connect(cb_fonte, &QComboBox::currentIndexChanged, this,
          ui::protetto(this, QStringLiteral("Listino di riferimento"), [this](int i) {
            // The index is -1 when no row is selected, and then there is no source to store.
            if (i >= 0) ctx.set_fonte_prezzi(cb_fonte->itemData(i).toString());
          }));
}

void ImpostazioniScreen::riga_tema_(QFormLayout* form) {
  cb_tema = new QComboBox;
  // Each theme by its own Italian name ("Chiaro"), kept by its file's ("light").
  for (const QString& f : theme::Theme::available()) {
    // The file's name stands in when the theme cannot be loaded, so a broken file still has its
    // row and does not stop the page from being built.
    QString nome = f;
    try {
      nome = theme::Theme::load(f).name();
    } catch (const std::exception&) {
    }
    cb_tema->addItem(nome, f);
  }
  form->addRow(QStringLiteral("Tema"), cb_tema);
  // As with the price source, the connection follows the filling of the list, so that building the
  // page does not set a theme.
  connect(cb_tema, &QComboBox::currentIndexChanged, this, ui::protetto(this, QStringLiteral("Tema"), [this](int i) {
            if (i >= 0) ctx.set_tema(cb_tema->itemData(i).toString());
          }));
}

QWidget* ImpostazioniScreen::sezione_cardtrader_() {
  auto* ct = new ui::Card({.spacing = 10});
  ct->body->addWidget(sottotitolo(QStringLiteral("CardTrader")));
  token_cardtrader_(ct);
  indirizzo_(ct);
  return ct;
}

void ImpostazioniScreen::token_cardtrader_(ui::Card* ct) {
  ct->body->addWidget(ui::label(u8("Il token personale si trova su CardTrader → Profilo → Impostazioni → API. "
                                   "Resta solo su questo computer."),
                                QStringLiteral("Muted"), {.wrap = true}));
  auto* riga_tok = new QHBoxLayout;
  ed_token = new QLineEdit;
  ed_token->setObjectName(QStringLiteral("Plain"));
  // The token is shown masked, since it is a credential.
  ed_token->setEchoMode(QLineEdit::Password);
  ed_token->setPlaceholderText(QStringLiteral("Incolla qui il token"));
  riga_tok->addWidget(ed_token, 1);
  b_token = ui::button(QStringLiteral("Salva e verifica"));
  connect(b_token, &QPushButton::clicked, this, [this] { salva_token_(); });
  riga_tok->addWidget(b_token);
  ct->body->addLayout(riga_tok);
  // The stored token arrives from the credential store in the background.
  ed_token->setText(ctx.cardtrader_token());
  // The signal names the credential that was read, and others than the token may arrive. The text
  // is put in when the field is still empty and no check is running, so a late answer does not
  // overwrite what the user has typed meanwhile or disturb a token being checked.
  connect(&ctx.credenziali(), &Credenziali::letto, this, [this](const QString& nome) {
    if (nome == QLatin1String(CHIAVE_TOKEN) && ed_token->text().isEmpty() && !verifica_)
      ed_token->setText(ctx.cardtrader_token());
  });
}

void ImpostazioniScreen::indirizzo_(ui::Card* ct) {
  ct->body->addWidget(ui::label(u8("Indirizzo per gli acquisti su CardTrader (spedizione e fatturazione). "
                                   "Resta solo su questo computer."),
                                QStringLiteral("Muted"), {.wrap = true}));
  auto* griglia = new QGridLayout;
  griglia->setHorizontalSpacing(10);
  griglia->setVerticalSpacing(6);
  // Read once for all the fields; a key with no stored value gives an empty field.
  const auto ind = ctx.indirizzo();
  for (int i = 0; i < static_cast<int>(ETICHETTE_INDIRIZZO.size()); ++i) {
    const QString campo = QString::fromLatin1(ETICHETTE_INDIRIZZO[i].first);
    auto* e = new QLineEdit(ind.value(campo));
    e->setObjectName(QStringLiteral("Plain"));
    // Kept by key, so that saving can pair each text with its name again without relying on the
    // order of the fields.
    ed_indirizzo.insert(campo, e);
    // Each field takes two grid columns, label and box, and two fields share a row. For i = 3, the
    // city, this gives r = 1 and c = 2: the label goes in column 2 and the box in column 3.
    const int r = i / 2, c = (i % 2) * 2;
    griglia->addWidget(ui::label(u8(ETICHETTE_INDIRIZZO[i].second), QStringLiteral("Soft")), r, c);
    griglia->addWidget(e, r, c + 1);
  }
  // Columns 1 and 3 hold the boxes, so they share the extra width equally while the labels keep
  // their own.
  griglia->setColumnStretch(1, 1);
  griglia->setColumnStretch(3, 1);
  ct->body->addLayout(griglia);
  b_indirizzo = ui::button(QStringLiteral("Salva indirizzo"));
  connect(b_indirizzo, &QPushButton::clicked, this, ui::protetto(this, QStringLiteral("Indirizzo"), [this](auto&&...) {
            // The address is rebuilt whole from the fields and replaces nothing piecemeal: empty
            // boxes are passed on too, as empty texts.
            QMap<QString, QString> d;
            for (auto it = ed_indirizzo.cbegin(); it != ed_indirizzo.cend(); ++it)
              d.insert(it.key(), it.value()->text());
            ctx.set_indirizzo(d);
            ui::prompter().informa(this, QStringLiteral("Indirizzo"), QStringLiteral("Indirizzo salvato."));
          }));
  ct->body->addWidget(b_indirizzo, 0, Qt::AlignLeft);
}

QWidget* ImpostazioniScreen::sezione_sincronia_() {
  auto* sy = new ui::Card({.spacing = 10});
  sy->body->addWidget(sottotitolo(QStringLiteral("Telefono e altri PC")));
  sy->body->addWidget(
      ui::label(u8("Collega l'app Brivalto del telefono (o un altro PC): la collezione resta uguale su tutti, in "
                   "automatico. Viaggia cifrata con un codice che resta solo sui tuoi dispositivi: il server non "
                   "può leggerla."),
                QStringLiteral("Muted"), {.wrap = true}));
  // Empty until `ridisegna_sync_` writes the state of the link, at the latest on the first
  // refresh.
  lbl_sync = ui::label({}, QStringLiteral("Soft"), {.wrap = true});
  sy->body->addWidget(lbl_sync);
  auto* riga_sy = new QHBoxLayout;
  riga_sy->setSpacing(10);
  b_collega = ui::button(QStringLiteral("Collega un telefono"), QStringLiteral("Primary"));
  b_ho_codice = ui::button(u8("Ho già un codice"));
  b_mostra = ui::button(QStringLiteral("Mostra QR e codice"));
  b_sincronizza = ui::button(QStringLiteral("Sincronizza ora"));
  b_scollega = ui::button(QStringLiteral("Scollega"));
  // All five share one row although they are not all meant to be seen together. `ridisegna_sync_`
  // chooses the visible ones, and hidden widgets take no room in the row.
  for (auto* b : {b_collega, b_ho_codice, b_mostra, b_sincronizza, b_scollega}) riga_sy->addWidget(b);
  riga_sy->addStretch(1);
  sy->body->addLayout(riga_sy);
  connect(b_collega, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Collega"), [this](auto&&...) { collega_telefono_(); }));
  connect(b_ho_codice, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Collega"), [this](auto&&...) { ho_codice_(); }));
  connect(b_mostra, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Collega un telefono"), [this](auto&&...) { mostra_qr_(); }));
  connect(b_sincronizza, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Sincronizza"), [this](auto&&...) { servizi.sincronizza(); }));
  connect(b_scollega, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Scollega"), [this](auto&&...) { scollega_(); }));
  return sy;
}

QWidget* ImpostazioniScreen::sezione_dati_() {
  auto* dati = new ui::Card({.spacing = 10});
  dati->body->addWidget(sottotitolo(QStringLiteral("Dati")));
  lbl_dati = ui::label({}, QStringLiteral("Muted"), {.wrap = true});
  dati->body->addWidget(lbl_dati);
  auto* riga_cat = new QHBoxLayout;
  riga_cat->setSpacing(10);
  b_controlla = ui::button(QStringLiteral("Controlla aggiornamenti"), QStringLiteral("Primary"),
                           {.icon = QStringLiteral("refresh"), .icon_color = QStringLiteral("#FFFFFF")});
  connect(b_controlla, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Controlla aggiornamenti"),
                       [this](auto&&...) { servizi.controlla_catalogo(); }));
  riga_cat->addWidget(b_controlla);
  // The host is taken from the site's address in the core, so the sentence follows that constant
  // when it changes.
  riga_cat->addWidget(
      ui::label(QStringLiteral("Catalogo e prezzi si aggiornano da soli ogni notte su ") +
                    QUrl(QString::fromUtf8(core::sito::SITO)).host() + QStringLiteral(" e arrivano all'avvio."),
                QStringLiteral("MutedSmall"), {.wrap = true}),
      1);
  dati->body->addLayout(riga_cat);
  auto* riga_ver = new QHBoxLayout;
  riga_ver->setSpacing(10);
  riga_ver->addWidget(
      ui::label(QStringLiteral("Versione del programma: ") + QString::fromUtf8(core::versione::VERSIONE),
                QStringLiteral("Soft")));
  b_cerca_versione = ui::button(QStringLiteral("Cerca una nuova versione"), QStringLiteral("Ghost"));
  connect(
      b_cerca_versione, &QPushButton::clicked, this,
      ui::protetto(this, QStringLiteral("Cerca una nuova versione"), [this](auto&&...) { servizi.cerca_versione(); }));
  riga_ver->addWidget(b_cerca_versione);
  riga_ver->addStretch(1);
  dati->body->addLayout(riga_ver);
  b_abbinamenti = ui::button(QStringLiteral("Carte da abbinare"), QStringLiteral("Ghost"));
  // The button opens another screen by its key, so it is shown only when a screen with that key is
  // registered. The key searched for here and the one given to `naviga` must stay the same.
  const auto& reg = REGISTRY();
  const bool abbinamenti =
      std::any_of(reg.begin(), reg.end(), [](const ScreenInfo& i) { return i.key == QLatin1String("abbinamenti"); });
  b_abbinamenti->setVisible(abbinamenti);
  connect(b_abbinamenti, &QPushButton::clicked, this,
          ui::protetto(this, QStringLiteral("Carte da abbinare"),
                       [this](auto&&...) { naviga(QStringLiteral("abbinamenti")); }));
  dati->body->addWidget(b_abbinamenti, 0, Qt::AlignLeft);
  ck_auto = new QCheckBox(QStringLiteral("Aggiornamento automatico (consigliato)"));
  {
    const QSignalBlocker b(ck_auto);
    ck_auto->setChecked(imp::aggiornamento_attivo(ctx.settings().value(QStringLiteral("aggiornamento_auto"))));
  }
  // The choice is stored as the word "true" or "false" under the key that
  // `imp::aggiornamento_attivo` interprets when the page is built, so both ends have to agree on
  // this form.
  connect(ck_auto, &QCheckBox::toggled, this, [this](bool on) {
    ctx.settings().setValue(QStringLiteral("aggiornamento_auto"),
                            on ? QStringLiteral("true") : QStringLiteral("false"));
  });
  dati->body->addWidget(ck_auto);
  return dati;
}

QWidget* ImpostazioniScreen::sezione_informazioni_() {
  auto* info = new ui::Card({.spacing = 8});
  info->body->addWidget(sottotitolo(QStringLiteral("Informazioni")));
  auto* prodotto =
      ui::label(QStringLiteral("<b>Brivalto</b> ") + QString::fromUtf8(core::versione::VERSIONE).toHtmlEscaped(),
                QStringLiteral("Soft"));
  // The format is set explicitly because the text carries its own bold tag; for the same reason
  // the version is escaped before it is joined to it.
  prodotto->setTextFormat(Qt::RichText);
  info->body->addWidget(prodotto);
  info->body->addWidget(ui::label(u8("Prezzi indicativi da Cardmarket e CardTrader. Pokémon e i nomi delle carte "
                                     "sono marchi dei rispettivi proprietari; Brivalto non è affiliato a Nintendo, "
                                     "The Pokémon Company, Cardmarket o CardTrader."),
                                  QStringLiteral("MutedSmall"), {.wrap = true}));
  return info;
}

// Brings every changing part of the page up to date and can be called again at any time. Before
// the build there are no widgets to fill, so it returns at once.
void ImpostazioniScreen::refresh() {
  if (!built()) return;
  // Done before the redrawing at the end: a change that came before the subscription is picked up
  // there, and later ones arrive by signal.
  collega_servizi_();
  {
    // The combos are being set to what the context already holds. Without the blockers each change
    // of index would run the handlers and store those same values again as if the user had chosen
    // them.
    const QSignalBlocker a(cb_fonte), b(cb_tema);
    // A source that is not in the list gives index -1, which leaves the combo with no selection.
    cb_fonte->setCurrentIndex(cb_fonte->findData(ctx.fonte_prezzi()));
    // The combo lists the theme files; the stored name is the file the current theme came from.
    cb_tema->setCurrentIndex(
        cb_tema->findData(ctx.settings().value(QStringLiteral("tema"), QStringLiteral("light")).toString()));
  }
  ed_db->setText(ctx.db_path());
  // Counting the catalogue grows with it: counted again only when the data changed.
  if (auto chiave = Chiave::di(ctx); !dati_.fresca(chiave))
    dati_.chiedi(
        std::move(chiave), true,
        [listino = ctx.ultimo_listino()](core::Db& db, auto&) {
          // The reading works on the connection it is given and on a price-list value captured
          // when it was asked for, so it uses nothing of the page. The label is touched in the
          // separate function that receives the finished line.
          const long long carte = db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
          const long long prodotti = db.execAndGet("SELECT COUNT(*) FROM prodotti").getInt64();
          // The catalogue may have no local version; the absence is passed on as nullopt for
          // `imp::riga_dati` to word.
          const auto versione = core::distribuzione::versione_locale(db);
          return imp::riga_dati(carte, prodotti, listino,
                                versione ? std::optional(QString::fromStdString(*versione)) : std::nullopt);
        },
        [this](QString& riga) { lbl_dati->setText(riga); });
  ridisegna_sync_();
  ridisegna_nuova_();
}

// Runs at each refresh, yet must connect each service once, or a single change would redraw the
// page several times. The pointer remembered here makes the difference: the same service is
// skipped, while one that has appeared since the last refresh, or a different one, is connected.
void ImpostazioniScreen::collega_servizi_() {
  if (ServizioAppNuova* a = servizi.app_nuova(); a && a != app_collegata_) {
    app_collegata_ = a;
    connect(a, &ServizioAppNuova::cambiato, this, [this] { ridisegna_nuova_(); });
  }
  if (ServizioSincronia* s = servizi.sincronia(); s && s != sync_collegata_) {
    sync_collegata_ = s;
    connect(s, &ServizioSincronia::stato_cambiato, this, [this] { ridisegna_sync_(); });
  }
}

// Can be called by the service's signal as well as by `refresh`, so it checks that the card
// exists.
void ImpostazioniScreen::ridisegna_nuova_() {
  if (!card_nuova) return;
  const auto nuova = servizi.nuova_versione();
  if (!nuova) {
    card_nuova->hide();
    return;
  }
  lbl_nuova->setText(imp::testo_nuova_versione(nuova->first, QString::fromUtf8(core::versione::VERSIONE)));
  lbl_note->setText(nuova->second);
  // Notes made of nothing but spaces count as absent, and the empty line is not left in the card.
  lbl_note->setVisible(!nuova->second.trimmed().isEmpty());
  card_nuova->show();
}

// Derives the whole row from two facts, linked and busy, with `imp::bottoni_sync` deciding what
// they mean for the buttons. Both are false when the service is missing.
void ImpostazioniScreen::ridisegna_sync_() {
  if (!lbl_sync) return;
  const bool c = servizi.sincronia() && servizi.collegato();
  const auto b = imp::bottoni_sync(c, servizi.sincronia() && servizi.occupato());
  lbl_sync->setText(servizi.sincronia() ? servizi.descrizione() : QStringLiteral("Non disponibile."));
  b_collega->setVisible(b.collega);
  b_ho_codice->setVisible(b.ho_codice);
  b_mostra->setVisible(b.mostra);
  b_sincronizza->setVisible(b.sincronizza);
  b_scollega->setVisible(b.scollega);
  // Visible and enabled are separate answers: the button can stay in its place while it cannot be
  // pressed.
  b_sincronizza->setEnabled(b.sincronizza_attivo);
}

void ImpostazioniScreen::scegli_db_() {
  const QString p =
      ui::prompter().file_da_aprire(this, QStringLiteral("Database Brivalto"), QFileInfo(ctx.db_path()).absolutePath(),
                                    QStringLiteral("SQLite (*.db *.sqlite);;Tutti (*)"));
  // An empty path means the choice was cancelled, and the current store stays.
  if (p.isEmpty()) return;
  // The context keeps the old store when the new one does not open, or when another window holds
  // it: then the box is the one a start on that store shows.
  bool gia_aperto = false;
  // The store already open elsewhere is caught inside the guard, so the guard sees a normal end
  // and returns true. The flag tells that case apart from a real change of store.
  const bool fatto = ui::guardia(this, QStringLiteral("Database"), [&] {
    try {
      ctx.set_db_path(p);
    } catch (const ArchivioGiaAperto& e) {
      gia_aperto = true;
      ui::prompter().informa(this, QStringLiteral("Brivalto"), QString::fromUtf8(e.what()));
    }
  });
  // The page is filled again only when the store has really changed; otherwise what it shows still
  // holds.
  if (!fatto || gia_aperto) return;
  refresh();
}

void ImpostazioniScreen::salva_token_() {
  // One check at a time. The flag is also read by the handler of the credential store, which
  // leaves the field alone while it is set.
  if (verifica_) return;
  const QString token = ed_token->text().trimmed();
  verifica_ = true;
  b_token->setEnabled(false);
  b_token->setText(u8("Verifica…"));
  // Undoes the three steps above for the paths that end here; when a check starts,
  // `verifica_token_` does the same at its end.
  auto fine = [this] {
    verifica_ = false;
    b_token->setEnabled(true);
    b_token->setText(QStringLiteral("Salva e verifica"));
  };
  // Saving comes before the check, so a refusal or a missing network does not undo the save here.
  const bool salvato = ui::guardia(this, QStringLiteral("CardTrader"), [&] { ctx.set_cardtrader_token(token); });
  // An empty token is saved like any other, which is how it is cleared, but there is nothing to
  // check. From here on every path ends with `verifica_finita`, so whoever waits for it gets its
  // answer.
  if (!salvato || token.isEmpty()) {
    fine();
    emit verifica_finita();
    return;
  }
  // Shows the token as it was saved, without the spaces that often come along when pasting.
  ed_token->setText(token);
  verifica_token_(token);
}

// Asks the service who the token belongs to, in a job with its own copies of token and client
// options, so the work does not read the page's fields. Its outcome comes back through two
// signals, and both put the button back and emit `verifica_finita`.
void ImpostazioniScreen::verifica_token_(const QString& token) {
  auto* job = new ui::Lavoro([t = token.toStdString(), o = opzioni_client](ui::Lavoro&) -> QVariant {
    core::importers::cardtrader::CardTraderClient client(t, o);
    const auto info = client.info();
    // The answer is examined before use: {"username": "abc"} gives "abc", while {"username": 7}, a
    // missing name or an answer that is not an object gives an empty text and no exception.
    if (info && info->is_object()) {
      const auto it = info->find("username");
      if (it != info->end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    }
    return QString();
  });
  auto chiudi = [this] {
    verifica_ = false;
    b_token->setEnabled(true);
    b_token->setText(QStringLiteral("Salva e verifica"));
  };
  connect(job, &ui::Lavoro::riuscito, this, [this, chiudi](const QVariant& r) {
    // The button and the flag are restored before the message appears, so the page is ready again
    // however long the box stays open.
    chiudi();
    const QString u = r.toString();
    // The empty text from the job becomes nullopt: the request went through, but there is no name
    // to put in the message.
    const auto e = imp::token_valido(u.isEmpty() ? std::nullopt : std::optional(u));
    ui::prompter().informa(this, QStringLiteral("CardTrader"), e.testo);
    emit verifica_finita();
  });
  connect(job, &ui::Lavoro::fallito, this, [this, chiudi, token](const QString& errore) {
    chiudi();
    ui::prompter().avvisa(this, QStringLiteral("CardTrader"), imp::token_rifiutato(errore, token).testo);
    emit verifica_finita();
  });
  // Started after both connections are made, so neither outcome can come before someone listens.
  job->lancia();
}

// Starts a new link with a key made on the spot. The service gets the key, and the row of buttons
// is redrawn, before the dialog opens, because `exec` does not return until the dialog is closed.
void ImpostazioniScreen::collega_telefono_() {
  if (!servizi.sincronia() || !moduli_pronti(this)) return;
  const ChiaveSync k = core::sincronia::nuova_chiave();
  servizi.collega(k);
  ridisegna_sync_();
  DialogoCollega d(k, this);
  d.exec();
}

// Joins a link that exists already, with the code another PC shows. No dialog follows, since the
// code is already in the user's hands.
void ImpostazioniScreen::ho_codice_() {
  if (!servizi.sincronia() || !moduli_pronti(this)) return;
  const auto testo = ui::prompter().chiedi_testo(
      this, QStringLiteral("Collega"),
      u8("Scrivi il codice mostrato dall'altro PC\n(Impostazioni → Telefono e altri PC → Mostra QR e codice):"));
  // A cancelled question and a blank answer both end here without a message.
  if (!testo || testo->trimmed().isEmpty()) return;
  ChiaveSync k;
  try {
    // A code that cannot be turned into a key throws. The user is told why, and the method leaves
    // before the service is given anything, so the present link is not touched.
    k = core::sincronia::da_codice(testo->toStdString());
  } catch (const core::Errore& e) {
    ui::prompter().avvisa(this, QStringLiteral("Collega"), ui::testo_errore(e));
    return;
  }
  servizi.collega(k);
  ridisegna_sync_();
}

// Shows the key in use again, without making a new one, so the devices already linked stay linked.
void ImpostazioniScreen::mostra_qr_() {
  const auto k = servizi.chiave();
  if (!k) return;
  DialogoCollega d(*k, this);
  d.exec();
}

void ImpostazioniScreen::scollega_() {
  if (!servizi.sincronia()) return;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Scollega"),
                  u8("Vuoi scollegare questo PC?\n\nLa collezione resta qui com'è. Con «Scollega tutti» cancelli "
                     "anche la copia cifrata sul server: il telefono e gli altri PC smetteranno di sincronizzarsi."),
                  QMessageBox::NoButton, this);
  auto* solo = box.addButton(QStringLiteral("Solo questo PC"), QMessageBox::AcceptRole);
  auto* tutti = box.addButton(QStringLiteral("Scollega tutti"), QMessageBox::DestructiveRole);
  auto* annulla = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
  // Cancel answers both Enter and Esc, so neither key can unlink by accident.
  box.setDefaultButton(annulla);
  box.setEscapeButton(annulla);
  box.exec();
  // The clicked button is compared by pointer. Cancel matches neither branch and nothing is
  // unlinked.
  if (box.clickedButton() == solo)
    servizi.scollega(false);
  else if (box.clickedButton() == tutti)
    servizi.scollega(true);
  // Done after any answer; after a cancel it draws the same state again.
  ridisegna_sync_();
}

}  // namespace desktop::screens
