// The page benchmarks' yardstick: a bare Qt WebEngine window of the main window's size with a
// one-line page, nothing of Corvuline in it. Prints "loaded" once the page is in, and
// "painted <ms>" with the wall-clock time (Unix milliseconds) of the page's first animation frame,
// the moment the program's own page marks its first render with the layout.
#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView view;
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    std::printf("%s\n", ok ? "loaded" : "failed");
    std::fflush(stdout);
  });
  QObject::connect(&view, &QWebEngineView::titleChanged, [](const QString& title) {
    if (!title.startsWith("painted ")) return;
    std::printf("%s\n", title.toUtf8().constData());
    std::fflush(stdout);
  });
  view.resize(1280, 800);
  view.setHtml(
      "<!doctype html><p>A bare web view.</p><script>requestAnimationFrame(() => { document.title = 'painted ' + "
      "(performance.timeOrigin + performance.now()).toFixed(0); });</script>");
  view.show();
  return app.exec();
}
