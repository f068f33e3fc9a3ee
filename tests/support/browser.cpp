/*
 * Carries out a sign-in with three requests in order: the authorize address, the redirect's target
 * on the listener, and the listener's /complete address. A fragment isn't sent over HTTP, so the
 * last request moves the token into a query.
 */
#include "support/browser.h"

#include <httplib.h>

#include <QUrl>
#include <QUrlQuery>

namespace testing_support {

std::string browseSignIn(const std::string& authorizeUrl) {
  QUrl authorize(QString::fromStdString(authorizeUrl));
  httplib::Client identity(authorize.host().toStdString(), authorize.port());
  // The client already holds host and port, so just the path and query are passed. It doesn't
  // follow redirects by default, which lets the 302 be inspected here.
  auto step = identity.Get(authorize.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
  if (!step || step->status != 302) return "identity service did not redirect";

  QUrl callback(QString::fromStdString(step->get_header_value("Location")));
  httplib::Client listener("localhost", callback.port());
  auto page =
      listener.Get(callback.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment).toStdString());
  if (!page || page->status != 200) return "listener did not serve the page";

  // The page's script: the token from the fragment, a refusal from the query or the fragment.
  QUrlQuery fragment(callback.fragment(QUrl::FullyEncoded));
  // Kept encoded until the split into items, so an escaped "&" inside a value can't end it early.
  QUrlQuery query(callback.query(QUrl::FullyEncoded));
  auto pick = [&](const char* key) {
    // The fragment wins when both have the key; a key in neither gives an empty value.
    auto v = fragment.hasQueryItem(key) ? fragment.queryItemValue(key, QUrl::FullyDecoded)
                                        : query.queryItemValue(key, QUrl::FullyDecoded);
    return QString::fromUtf8(QUrl::toPercentEncoding(v.replace('+', ' '))).toStdString();
  };
  std::string complete;
  if (query.hasQueryItem("error") || fragment.hasQueryItem("error"))
    complete = "/complete?error=" + pick("error") + "&error_description=" + pick("error_description") +
               "&state=" + pick("state");
  else complete = "/complete?token=" + pick("access_token") + "&state=" + pick("state");
  auto done = listener.Get(complete);
  if (!done) return "listener did not answer";
  // Any status counts as an answer: a 400 with body "no" returns "400 no".
  return std::to_string(done->status) + " " + done->body;
}

}  // namespace testing_support
