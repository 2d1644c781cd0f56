/*
 * Runs the uninstaller's front end, either without a window or through a small frameless one. The
 * entry point reads the options, then wraps the removal in a callable and hands it to the window,
 * which knows nothing of the system underneath. One click on the red button runs that callable on
 * the interface thread, shows its outcome in the same labels and turns the button into a close
 * button. The system layers are put together here because credential removal needs the desktop
 * classes, which the Qt-free removal code cannot use.
 */
#include "desktop/disinstalla.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <exception>

#include "desktop/app_context.h"
#include "desktop/credenziali.h"
#include "desktop/sincronia_pc.h"

namespace desktop::disinstallazione {

namespace {

const char* ROSSO = "#DC2626";
const char* ROSSO_SCURO = "#B91C1C";
const char* TESTO = "#1C1917";
const char* SPENTO = "#78716C";

// Called in the Windows branch of main alone, so other builds would warn about it without the
// attribute.
[[maybe_unused]] bool opzione(int argc, char** argv, const char* o) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], o) == 0) return true;
  return false;
}

// The loop stops one argument early so that argv[i + 1] exists. With "prog --foto a.png" argc is
// 3, i = 1 matches and "a.png" comes back; with "--foto" as the last argument the result is empty,
// as if it had not been given.
QString valore_opzione(int argc, char** argv, const char* o) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], o) == 0) return QString::fromLocal8Bit(argv[i + 1]);
  return {};
}

// Gives a null pixmap when the image cannot be loaded; the window tests for that and goes without
// icon and picture.
QPixmap logo() {
  return QPixmap(QDir(desktop::cartella_dati(QStringLiteral("assets"))).filePath(QStringLiteral("logo.png")));
}

// Each entry has its own try, so a failure on the first still lets the second be removed.
void cancella_credenziali() {
  Credenziali c(servizio_credenziali());
  for (const char* nome : {CHIAVE_TOKEN, CHIAVE_SYNC_CODICE}) {
    try {
      c.elimina(QString::fromUtf8(nome));
    } catch (const std::exception&) {
      // Nothing the user could do about it here; the next install starts without them anyway.
    }
  }
}

}  // namespace

Sistema sistema() {
#ifdef _WIN32
  Sistema s = sistema_windows();
#else
  // The registry pointer stays null and the paths empty here, so the removal skips the keys and
  // never finds a program folder it may remove.
  Sistema s;
  s.rimuovi_dopo = rimuovi_dopo_posix;
#endif
  s.cancella_credenziali = cancella_credenziali;
  return s;
}

FinestraDisinstalla::FinestraDisinstalla(Esecutore esegui, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window), esegui_(std::move(esegui)) {
  // With the frame gone and the background translucent, the corners outside the rounded card show
  // what is behind the window.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("Disinstalla Brivalto"));
  const QPixmap l = logo();
  if (!l.isNull()) setWindowIcon(QIcon(l));
  setFixedSize(480, 470);

  auto* carta = new QFrame(this);
  carta->setObjectName(QStringLiteral("Carta"));
  // Leaves 16 pixels on each side for the shadow, which would be cut at the window's edge: 16 +
  // 448 + 16 = 480 wide and 16 + 438 + 16 = 470 high.
  carta->setGeometry(16, 16, 448, 438);
  carta->setStyleSheet(QStringLiteral("#Carta { background: #FFFFFF; border-radius: 22px; } "
                                      "QLabel, QCheckBox { color: %1; background: transparent; } "
                                      "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #A8A29E; "
                                      "border-radius: 4px; background: #FFFFFF; } "
                                      "QCheckBox::indicator:checked { background: #DC2626; border-color: #DC2626; }")
                           .arg(QLatin1String(TESTO)));
  auto* ombra = new QGraphicsDropShadowEffect(carta);
  ombra->setBlurRadius(28);
  ombra->setOffset(0, 6);
  ombra->setColor(QColor(0, 0, 0, 70));
  carta->setGraphicsEffect(ombra);

  auto* v = new QVBoxLayout(carta);
  v->setContentsMargins(40, 40, 40, 28);
  v->setSpacing(10);
  auto* immagine = new QLabel;
  if (!l.isNull()) immagine->setPixmap(l.scaled(84, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  immagine->setAlignment(Qt::AlignCenter);
  v->addWidget(immagine);

  titolo = new QLabel(QStringLiteral("Disinstallare Brivalto?"));
  titolo->setAlignment(Qt::AlignCenter);
  QFont ft = titolo->font();
  ft.setPointSize(17);
  ft.setBold(true);
  titolo->setFont(ft);
  v->addWidget(titolo);

  testo = new QLabel(QStringLiteral(
      "Il programma viene tolto dal computer. La tua collezione resta: se reinstalli Brivalto la ritrovi."));
  // This label later shows a folder path or an exception's message; as plain text, characters such
  // as "<" in them are not read as markup.
  testo->setTextFormat(Qt::PlainText);
  testo->setWordWrap(true);
  testo->setAlignment(Qt::AlignCenter);
  testo->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(SPENTO)));
  v->addWidget(testo);

  v->addSpacing(6);
  dati = new QCheckBox(QStringLiteral("Cancella anche la collezione e le impostazioni"));
  v->addWidget(dati, 0, Qt::AlignHCenter);

  avviso =
      new QLabel(QStringLiteral("Attenzione: la collezione verrà cancellata da questo computer.\n"
                                "Se hai collegato il telefono, lì resta."));
  avviso->setAlignment(Qt::AlignCenter);
  avviso->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(ROSSO_SCURO)));
  avviso->hide();
  v->addWidget(avviso);
  // The warning follows the box: hidden at the start, like the unticked box, and shown while it is
  // ticked.
  connect(dati, &QCheckBox::toggled, avviso, &QWidget::setVisible);
  v->addStretch(1);

  b_disinstalla = new QPushButton(QStringLiteral("Disinstalla"));
  b_disinstalla->setMinimumHeight(46);
  b_disinstalla->setCursor(Qt::PointingHandCursor);
  QFont fb = b_disinstalla->font();
  fb.setPointSizeF(11.5);
  fb.setBold(true);
  b_disinstalla->setFont(fb);
  b_disinstalla->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none; "
                                              "border-radius: 23px; } QPushButton:hover { background: %2; }")
                                   .arg(QLatin1String(ROSSO), QLatin1String(ROSSO_SCURO)));
  v->addWidget(b_disinstalla);

  b_annulla = new QPushButton(QStringLiteral("Annulla"));
  b_annulla->setCursor(Qt::PointingHandCursor);
  b_annulla->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 8px; "
                                          "color: %1; } QPushButton:hover { color: %2; }")
                               .arg(QLatin1String(SPENTO), QLatin1String(TESTO)));
  v->addWidget(b_annulla, 0, Qt::AlignHCenter);

  connect(b_annulla, &QPushButton::clicked, this, &QWidget::close);
  // The same button has two roles, told apart by finito_: it starts the removal until one attempt
  // has ended, then closes the window.
  connect(b_disinstalla, &QPushButton::clicked, this, [this] {
    if (finito_)
      close();
    else
      disinstalla();
  });
}

// Runs the removal synchronously, so the window does not respond until it returns. Success and
// failure both end in the closing state below; an exception derived from std::exception becomes
// text and does not leave this slot.
void FinestraDisinstalla::disinstalla() {
  b_disinstalla->setEnabled(false);
  b_annulla->hide();
  dati->setEnabled(false);
  // Lets the disabled button be painted before the blocking call, while user input stays out so
  // that no click is handled halfway.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Disabling the box keeps its tick, so the choice can still be read here.
  const bool anche_dati = dati->isChecked();
  try {
    const Esito e = esegui_(anche_dati);
    titolo->setText(QStringLiteral("Brivalto è stato disinstallato"));
    if (!anche_dati)
      testo->setText(QStringLiteral("La tua collezione è al sicuro: la ritrovi se lo reinstalli."));
    else if (e.dati_rimasti)
      testo->setText(QStringLiteral("Non ho potuto cancellare tutti i dati: resta «%1». Chiudi Brivalto, se è "
                                    "aperto, e cancellala a mano.")
                         .arg(QString::fromStdU16String(e.dati_rimasti->u16string())));
    else
      testo->setText(QStringLiteral("Grazie per averlo usato!"));
  } catch (const std::exception& ex) {
    titolo->setText(QStringLiteral("Non sono riuscito a disinstallare"));
    testo->setText(QString::fromUtf8(ex.what()));
  }
  // Set after a failure too: there is no second attempt from this window, and the button can now
  // only close it.
  finito_ = true;
  dati->hide();
  avviso->hide();
  b_disinstalla->setText(QStringLiteral("Chiudi"));
  b_disinstalla->setEnabled(true);
}

// Without a title bar the window is dragged by its surface. The grab point is kept relative to the
// window's corner: a press at (500, 300) with the corner at (400, 250) stores (100, 50), and
// moving to (520, 310) puts the corner at (420, 260).
void FinestraDisinstalla::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) presa_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
  QWidget::mousePressEvent(e);
}

void FinestraDisinstalla::mouseMoveEvent(QMouseEvent* e) {
  // Move events report no single button, so the held ones are tested through buttons().
  if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - presa_);
  QWidget::mouseMoveEvent(e);
}

int main(int argc, char** argv) {
  const QString foto = valore_opzione(argc, argv, "--foto");
#ifdef _WIN32
  if (opzione(argc, argv, "--silenzioso")) {
    (void)esegui(false, sistema());
    // Returns before any QApplication exists, so the silent run needs no window system; the
    // outcome does not change the exit code.
    return 0;
  }
#else
  if (foto.isEmpty()) {
    std::fprintf(stderr, "%s\n", MSG_ALTROVE.toUtf8().constData());
    return 2;
  }
#endif
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
  // The QFont constructor takes whole point sizes, so the half point is set in a second step.
  QFont f = QApplication::font();
  f.setPointSizeF(10.5);
  QApplication::setFont(f);
  // Picturing the window removes nothing.
  FinestraDisinstalla w(foto.isEmpty() ? Esecutore([](bool d) { return esegui(d, sistema()); })
                                       : Esecutore([](bool) -> Esito { throw std::runtime_error(""); }));
  w.show();
  if (!foto.isEmpty())
    QTimer::singleShot(300, &w, [&w, foto] {
      // The delay gives the window time to be laid out and painted. The timer is tied to the
      // window, and the path is captured by value.
      w.grab().save(foto);
      QCoreApplication::quit();
    });
  return QApplication::exec();
}

}  // namespace desktop::disinstallazione
