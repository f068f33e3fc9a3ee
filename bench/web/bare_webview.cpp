// The idle benchmark's yardstick: a bare Qt WebEngine window of the main window's size with a
// one-line page, nothing of Corvuline in it. Prints "loaded" once the page is in.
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
  view.resize(1280, 800);
  view.setHtml("<!doctype html><p>A bare web view.</p>");
  view.show();
  return app.exec();
}
