#pragma once
// The one way pages and dialogs ask or tell the user something: questions, information,
// warnings, text/number/item input and file choices. Tests install a scripted prompter that
// answers from a list and records what was asked. Every text is shown as plain text; numbers are
// shown and read the Italian way (desktop/ui/numero.h) whatever the system's locale.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <optional>
#include <vector>

class QMessageBox;
class QPushButton;
class QWidget;

namespace desktop::ui {

// Gives a box that only informs or warns its one button, "Chiudi" (Qt's own would read "OK").
QPushButton* bottone_chiudi(QMessageBox& box);

// The main button of an input window unless the caller names the action.
inline const QString CONFERMA = QStringLiteral("Conferma");

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A Yes/No box titled by the action; true for Yes. No is the default button.
  virtual bool domanda(QWidget* parent, const QString& titolo, const QString& testo) = 0;
  // A Sì/No/Annulla box titled by the action: true for Sì, false for No, none for Annulla (the
  // default button).
  virtual std::optional<bool> domanda_annullabile(QWidget* parent, const QString& titolo, const QString& testo) = 0;
  virtual void informa(QWidget* parent, const QString& titolo, const QString& testo) = 0;
  virtual void avvisa(QWidget* parent, const QString& titolo, const QString& testo) = 0;
  // Input windows, "Annulla" before the main button `ok`: none when the user cancels.
  virtual std::optional<QString> chiedi_testo(QWidget* parent, const QString& titolo, const QString& etichetta,
                                              const QString& iniziale = {}, const QString& ok = CONFERMA) = 0;
  virtual std::optional<double> chiedi_numero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                              double iniziale, double minimo, double massimo, int decimali = 2,
                                              const QString& ok = CONFERMA) = 0;
  virtual std::optional<int> chiedi_intero(QWidget* parent, const QString& titolo, const QString& etichetta,
                                           int iniziale, int minimo, int massimo, const QString& ok = CONFERMA) = 0;
  // The index of the chosen item.
  virtual std::optional<int> chiedi_elemento(QWidget* parent, const QString& titolo, const QString& etichetta,
                                             const QStringList& elementi, int corrente = 0,
                                             const QString& ok = CONFERMA) = 0;
  // File choices: the empty text when the user cancels.
  virtual QString file_da_aprire(QWidget* parent, const QString& titolo, const QString& cartella = {},
                                 const QString& filtro = {}) = 0;
  virtual QString file_da_salvare(QWidget* parent, const QString& titolo, const QString& percorso = {},
                                  const QString& filtro = {}) = 0;
  virtual QString cartella(QWidget* parent, const QString& titolo, const QString& iniziale = {}) = 0;
};

// The prompter in use: the real dialogs unless one was installed.
Prompter& prompter();
// Installs p (not owned) and gives the one installed before; nullptr restores the real dialogs.
Prompter* imposta_prompter(Prompter* p);

// The dialogs themselves.
class PrompterDialoghi : public Prompter {
 public:
  bool domanda(QWidget* parent, const QString& titolo, const QString& testo) override;
  std::optional<bool> domanda_annullabile(QWidget* parent, const QString& titolo, const QString& testo) override;
  void informa(QWidget* parent, const QString& titolo, const QString& testo) override;
  void avvisa(QWidget* parent, const QString& titolo, const QString& testo) override;
  std::optional<QString> chiedi_testo(QWidget* parent, const QString& titolo, const QString& etichetta,
                                      const QString& iniziale = {}, const QString& ok = CONFERMA) override;
  std::optional<double> chiedi_numero(QWidget* parent, const QString& titolo, const QString& etichetta, double iniziale,
                                      double minimo, double massimo, int decimali = 2,
                                      const QString& ok = CONFERMA) override;
  std::optional<int> chiedi_intero(QWidget* parent, const QString& titolo, const QString& etichetta, int iniziale,
                                   int minimo, int massimo, const QString& ok = CONFERMA) override;
  std::optional<int> chiedi_elemento(QWidget* parent, const QString& titolo, const QString& etichetta,
                                     const QStringList& elementi, int corrente = 0,
                                     const QString& ok = CONFERMA) override;
  QString file_da_aprire(QWidget* parent, const QString& titolo, const QString& cartella = {},
                         const QString& filtro = {}) override;
  QString file_da_salvare(QWidget* parent, const QString& titolo, const QString& percorso = {},
                          const QString& filtro = {}) override;
  QString cartella(QWidget* parent, const QString& titolo, const QString& iniziale = {}) override;
};

// For tests: installed while it lives. Each call that needs an answer takes the next one of
// `risposte` (a bool, a text, a number, an index or a path; an invalid QVariant cancels);
// with none left it cancels (No, none, empty text) and counts the call in `senza_risposta`.
// A text given to a number input is read as the user's typing: a text the field refuses leaves
// the main button disabled, so the input ends cancelled.
class PrompterScritto : public Prompter {
 public:
  struct Chiamata {
    QString tipo;  // domanda, annullabile, informa, avvisa, testo, numero, intero, elemento, apri, salva, cartella
    QString titolo;
    QString testo;
    QStringList elementi;
    QString iniziale;  // the preset as the window shows it ("7,20")
    QString ok;        // the main button
  };
  PrompterScritto();
  explicit PrompterScritto(std::deque<QVariant> r);
  ~PrompterScritto() override;
  PrompterScritto(const PrompterScritto&) = delete;
  PrompterScritto& operator=(const PrompterScritto&) = delete;

  std::deque<QVariant> risposte;
  std::vector<Chiamata> chiamate;
  int senza_risposta = 0;
  // The titles and texts of the calls of one kind (e.g. every warning shown).
  QStringList testi(const QString& tipo) const;

  bool domanda(QWidget* parent, const QString& titolo, const QString& testo) override;
  std::optional<bool> domanda_annullabile(QWidget* parent, const QString& titolo, const QString& testo) override;
  void informa(QWidget* parent, const QString& titolo, const QString& testo) override;
  void avvisa(QWidget* parent, const QString& titolo, const QString& testo) override;
  std::optional<QString> chiedi_testo(QWidget* parent, const QString& titolo, const QString& etichetta,
                                      const QString& iniziale = {}, const QString& ok = CONFERMA) override;
  std::optional<double> chiedi_numero(QWidget* parent, const QString& titolo, const QString& etichetta, double iniziale,
                                      double minimo, double massimo, int decimali = 2,
                                      const QString& ok = CONFERMA) override;
  std::optional<int> chiedi_intero(QWidget* parent, const QString& titolo, const QString& etichetta, int iniziale,
                                   int minimo, int massimo, const QString& ok = CONFERMA) override;
  std::optional<int> chiedi_elemento(QWidget* parent, const QString& titolo, const QString& etichetta,
                                     const QStringList& elementi, int corrente = 0,
                                     const QString& ok = CONFERMA) override;
  QString file_da_aprire(QWidget* parent, const QString& titolo, const QString& cartella = {},
                         const QString& filtro = {}) override;
  QString file_da_salvare(QWidget* parent, const QString& titolo, const QString& percorso = {},
                          const QString& filtro = {}) override;
  QString cartella(QWidget* parent, const QString& titolo, const QString& iniziale = {}) override;

 private:
  std::optional<QVariant> prossima(const QString& tipo, const QString& titolo, const QString& testo,
                                   const QStringList& elementi = {}, const QString& iniziale = {},
                                   const QString& ok = {});
  Prompter* precedente_ = nullptr;
};

}  // namespace desktop::ui
