// The page benchmarks' yardstick: a bare Qt WebEngine window with nothing of Corvuline in it.
// Prints "loaded" once the page is in, and "painted <ms>" with the wall-clock time (Unix
// milliseconds) of the page's first contentful paint, the measure the start-up benchmark reads from
// the program's page too. What it shows:
//   (no arguments)          a one-line page, in a window of the main window's size;
//   --url <address>         that page (a polling page, an overlay);
//   --lines <port> <cap>    a list drawn with plain DOM: each line of text that comes on a loopback
//                           TCP connection to <port> (one JSON object a line: "user", "text",
//                           "color") is handed to the page as it arrives, as a signal on the Qt web
//                           channel, the way the program hands its page each chat line; the list
//                           keeps the newest <cap>; `window.corvuline.invoke()` makes a round
//                           trip to the Qt process over the same channel, as a page command does.
//   --size <w>x<h>          the window's size (1280x800 unless given).
// The bench/web launcher (processes.mjs) starts it with the program's engine settings.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>

// What the page listens to: one signal a line, its JSON as text; and a call the page can make the
// way the program's page makes its commands, answered from the Qt process.
class Feed : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QString version() const { return QStringLiteral("{\"version\":\"0.0.0\"}"); }

 Q_SIGNALS:
  void line(const QString& json);
};

namespace {

// The page's first contentful paint, as the engine's paint timing has it: the measure read from
// the program's page too.
const char* const kPainted =
    "<script>new PerformanceObserver((list, observer) => {"
    "  const paint = list.getEntriesByName('first-contentful-paint')[0]; if (!paint) return;"
    "  observer.disconnect(); document.title = 'painted ' + (performance.timeOrigin + paint.startTime).toFixed(0);"
    "}).observe({ type: 'paint', buffered: true });</script>";

// The list page: rows appended and the oldest removed as lines come, the end scrolled into view
// smoothly once a frame, as the Chat screen has to.
QString listPage(int cap) {
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!channelScript.open(QIODevice::ReadOnly)) return {};
  return QString(
             "<!doctype html><meta charset=utf-8><script>%3</script><style>"
             "html,body{margin:0;height:100%;font:14px system-ui,sans-serif;background:#18181b;color:#eee}"
             "#list{height:100%;overflow-y:auto;padding:8px 0;box-sizing:border-box}"
             ".line{display:flex;gap:8px;padding:4px 8px;overflow-wrap:anywhere}"
             ".bar{width:3px;flex-shrink:0;background:#9146FF}.name{font-weight:700;flex-shrink:0}"
             "</style><div id=list><div id=end></div></div><script>"
             "const list = document.getElementById('list'); const end = document.getElementById('end');"
             "const cap = %1; let frame = 0;"
             "window.add = (m) => {"
             "  const row = document.createElement('div'); row.className = 'line';"
             "  const bar = document.createElement('span'); bar.className = 'bar';"
             "  const name = document.createElement('span'); name.className = 'name';"
             "  name.textContent = m.user; name.style.color = m.color || '#9146FF';"
             "  const text = document.createElement('span'); text.textContent = m.text;"
             "  row.append(bar, name, text); list.insertBefore(row, end);"
             "  while (list.childElementCount > cap + 1) list.firstElementChild.remove();"
             "  if (!frame) frame = requestAnimationFrame(() => {"
             "    frame = 0; end.scrollIntoView({ behavior: 'smooth' });"
             "  });"
             "};"
             "new QWebChannel(qt.webChannelTransport, (channel) => {"
             "  const feed = channel.objects.feed;"
             "  feed.line.connect((json) => add(JSON.parse(json)));"
             "  window.corvuline = { invoke: () => new Promise((r) => feed.version((v) => r(JSON.parse(v)))) };"
             "});"
             "</script>%2")
      .arg(cap)
      .arg(QString::fromLatin1(kPainted), QString::fromUtf8(channelScript.readAll()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString url;
  int linesPort = 0;
  int cap = 100;
  int width = 1280;
  int height = 800;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      url = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--lines" && i + 2 < argc) {
      linesPort = std::atoi(argv[++i]);
      cap = std::atoi(argv[++i]);
    } else if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return 2;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.constData());
      return 2;
    }
  }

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
  view.resize(width, height);

  QTcpSocket lines;
  QByteArray partial;
  Feed feed;
  QWebChannel channel;
  if (!url.isEmpty()) {
    view.load(QUrl(url));
  } else if (linesPort > 0) {
    channel.registerObject(QStringLiteral("feed"), &feed);
    view.page()->setWebChannel(&channel);
    view.setHtml(listPage(cap));
    // Connected once the page is in, so that no line comes before the list can take it.
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
      if (ok && lines.state() == QAbstractSocket::UnconnectedState)
        lines.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(linesPort));
    });
    QObject::connect(&lines, &QTcpSocket::readyRead, [&] {
      partial += lines.readAll();
      for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n')) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
        if (!line.isEmpty()) Q_EMIT feed.line(QString::fromUtf8(line));
      }
    });
  } else {
    view.setHtml(QStringLiteral("<!doctype html><p>A bare web view.</p>") + kPainted);
  }
  view.show();
  return app.exec();
}

#include "bare_webview.moc"
