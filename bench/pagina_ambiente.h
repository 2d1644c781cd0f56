#pragma once
// The one Qt application of the page benchmarks: offscreen, a private profile (settings and data
// folder of its own), the benchmark store opened in its context. Made on first use, never torn down,
// so that every page benchmark of the program shares it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "desktop/app_context.h"

namespace bench {

struct AmbienteQt {
  std::unique_ptr<QTemporaryDir> casa;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<desktop::AppContext> ctx;
};

AmbienteQt& ambiente_qt();

// Runs the event loop until every worker job of the process has ended and its answer has been
// drawn, and the zero-delay timers have run: a page that reads on a worker is whole afterwards.
void attendi_lavori();

// The interface thread's longest stretch away from its event loop while this lives, as the
// longest gap between the beats of a 5 ms timer (what the user feels as a frozen window).
class Battito {
 public:
  Battito();
  // Milliseconds, the stretch still running included.
  double piu_lungo() const;

 private:
  QTimer timer_;
  QElapsedTimer orologio_;
  qint64 ultimo_ = 0;
  qint64 massimo_ = 0;
};

}  // namespace bench
