/*
 * Runs page commands by looking up their full name in a map of handlers, and supplies the handlers
 * for links, dialogs and window facts. dispatch turns the argument text into a JSON object and
 * hands it over with the calling window and the completion. A handler answers through that
 * completion, either before it returns or, for dialogs, later from the finished signal. A name
 * must be added before it is dispatched, or the page gets an error.
 */
#include "shell/extensions.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include "core/logging.h"
#include "platform/opener.h"
#include "shell/windows.h"

namespace shell {

using core::json::Json;

// Adding a name a second time replaces its earlier handler.
void Extensions::add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

void Extensions::dispatch(const std::string& name, const std::string& argsJson, AppWindow* caller,
                          core::Completion complete) {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return complete(core::errorReply(fmt::format("Command {} not found", name)));
  auto args = core::json::parse(argsJson);
  try {
    // Text that does not parse, or parses to something else such as [1], becomes an empty object,
    // so handlers can look up keys without checking the type.
    it->second(args && args->is_object() ? *args : Json::object(), caller, std::move(complete));
  } catch (const std::exception& e) {
    complete(core::errorReply(fmt::format("Command {} failed: {}", name, e.what())));
  }
}

namespace {

// A missing key and a value of another type both give the fallback: {"title": 5} counts as no
// title. An empty string that is present is returned as it is.
std::string text(const Json& args, const char* key, std::string fallback = "") {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

void addOpener(Extensions& extensions) {
  extensions.add("plugin:opener|open_url", [](const Json& args, AppWindow*, core::Completion complete) {
    auto url = text(args, "url");
    // Strict mode rejects malformed text instead of repairing it. QUrl lowercases the scheme, so
    // HTTPS passes the comparison below.
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // Only web links: anything else could start a program or open a local file.
    if (!parsed.isValid() || (parsed.scheme() != "http" && parsed.scheme() != "https") || parsed.host().isEmpty())
      return complete(core::errorReply(fmt::format("Not a web address: {}", url)));
    // Opens the re-encoded form of the URL that was checked, not the page's raw text.
    auto opened = platform::openUrl(parsed.toString(QUrl::FullyEncoded).toStdString());
    complete(opened ? core::okReply(nullptr) : core::errorReply(opened.error()));
  });
}

void addDialogs(Extensions& extensions) {
  extensions.add("plugin:dialog|message", [](const Json& args, AppWindow* caller, core::Completion complete) {
    // An unknown kind, like a missing one, ends at the information icon.
    auto kind = text(args, "kind", "info");
    auto icon = kind == "error"     ? QMessageBox::Critical
                : kind == "warning" ? QMessageBox::Warning
                                    : QMessageBox::Information;
    auto* box = new QMessageBox(icon, QString::fromStdString(text(args, "title", "Corvuline")),
                                QString::fromStdString(text(args, "message")), QMessageBox::Ok, caller);
    // open() returns at once, so the box must outlive this handler; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The answer waits for the box to close, whichever way the user closes it.
    QObject::connect(box, &QMessageBox::finished, [complete](int) { complete(core::okReply(nullptr)); });
    box->open();
  });
  // Optional "kind" (info, warning, error; a question by default) and button texts "okLabel" and
  // "cancelLabel". Answers true for the confirming button.
  extensions.add("plugin:dialog|ask", [](const Json& args, AppWindow* caller, core::Completion complete) {
    auto kind = text(args, "kind");
    auto icon = kind == "info"      ? QMessageBox::Information
                : kind == "warning" ? QMessageBox::Warning
                : kind == "error"   ? QMessageBox::Critical
                                    : QMessageBox::Question;
    auto title = text(args, "title", "Corvuline");
    auto message = text(args, "message");
    auto* box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(message),
                                QMessageBox::Yes | QMessageBox::No, caller);
    // A missing or empty label keeps Qt's own button text.
    if (auto ok = text(args, "okLabel"); !ok.empty())
      box->button(QMessageBox::Yes)->setText(QString::fromStdString(ok));
    if (auto cancel = text(args, "cancelLabel"); !cancel.empty())
      box->button(QMessageBox::No)->setText(QString::fromStdString(cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The result is the code of the button pressed. Escape counts as No here, so dismissing the
    // box answers false.
    QObject::connect(box, &QMessageBox::finished,
                     [complete](int result) { complete(core::okReply(Json(result == QMessageBox::Yes))); });
    // Dumping the message as JSON escapes its line breaks, which keeps the log entry on one line.
    core::log("dialog")->debug("ask shown: {} | {}", title, Json(message).dump());
    box->open();
  });
  extensions.add("plugin:dialog|open", [](const Json& args, AppWindow* caller, core::Completion complete) {
    auto* dialog = new QFileDialog(caller, QString::fromStdString(text(args, "title", "Choose a folder")));
    auto directory = args.find("directory");
    // Leaving out "directory" means a folder, as true does; false or a value that is no boolean
    // asks for an existing file.
    if (directory == args.end() || (directory->is_boolean() && directory->get<bool>())) {
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
      dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog itself sends this signal, so the captured pointer is still valid when the
    // selection is read.
    QObject::connect(dialog, &QFileDialog::finished, [dialog, complete](int result) {
      auto files = dialog->selectedFiles();
      // Cancelling is a successful answer of null, which the page can tell from an error.
      if (result != QDialog::Accepted || files.isEmpty()) return complete(core::okReply(nullptr));
      // Both file modes select a single path, so the first is the whole choice.
      complete(core::okReply(Json(files.first().toStdString())));
    });
    dialog->open();
  });
}

void addWindowInfo(Extensions& extensions) {
  extensions.add("plugin:window|info", [](const Json&, AppWindow* caller, core::Completion complete) {
    // The window is a plain pointer that may be null, and info() needs a real one.
    if (!caller) return complete(core::errorReply("No calling window"));
    complete(core::okReply(caller->info()));
  });
}

}  // namespace shell
