/*
 * Turns an executable path and a label into the file path and file text of a login entry, without
 * touching the disk or starting a process. For Linux the path is escaped in two layers and set
 * into a desktop entry; for macOS it is first cut back to its bundle, which is then XML-escaped
 * into a property list. Each format has its own escaping, so raw values go in and are escaped
 * once, where the text is built.
 */
#include "platform/autostart.h"

#include <fmt/format.h>

namespace platform {
namespace {

// One pass over the input, so the '&' of an entity just written is not escaped again. Quotes stay
// as they are, since the results land in element text, not in attributes.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string launchAgentLabel() { return CORVULINE_LAUNCH_AGENT_LABEL; }

std::filesystem::path autostartEntryPath(const std::filesystem::path& configFolder, std::string_view label) {
  // Appending the suffix keeps a dotted label whole; replace_extension would turn a.b.c into
  // a.b.desktop.
  return configFolder / "autostart" / fmt::format("{}.desktop", label);
}

std::string desktopExecArgument(std::string_view argument) {
  // Inside double quotes '"', '`', '$' and '\' take a backslash; a literal '%' is "%%" anywhere.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value is then a string value, whose own escapes are applied when it is read back first.
  std::string out;
  out.reserve(quoted.size());
  // This pass must come second, as it doubles the backslashes the first one added: a$b becomes
  // "a\$b", then "a\\$b", and a single backslash ends up as four.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostartEntry(const std::filesystem::path& executable) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Corvuline\n"
      "Exec={}\n"
      "Terminal=false\n",
      desktopExecArgument(executable.string()));
}

std::optional<std::filesystem::path> appBundleOf(const std::filesystem::path& executable) {
  auto path = executable;
  for (int i = 0; i < 3; ++i) {
    // A root or an empty path has no parent.
    if (!path.has_relative_path()) return std::nullopt;
    // The depth is checked before each step: /a/b/c/d gives /a, while /a/b runs out at the root
    // and gives nullopt.
    path = path.parent_path();
  }
  return path;
}

std::filesystem::path launchAgentPath(const std::filesystem::path& home, std::string_view label) {
  return home / "Library" / "LaunchAgents" / fmt::format("{}.plist", label);
}

std::string launchAgentPlist(std::string_view label, std::string_view bundlePath) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>{}</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>open</string>\n"
      "        <string>-a</string>\n"
      "        <string>{}</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "</dict>\n"
      "</plist>",
      xmlEscaped(label), xmlEscaped(bundlePath));
}

std::vector<std::string> launchctlArguments(std::string_view verb, const std::filesystem::path& agentPath) {
  return {std::string(verb), agentPath.string()};
}

}  // namespace platform
