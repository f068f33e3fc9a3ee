// The page the browser shows on the sign-in redirect. Its script reads the token (fragment) or
// the refusal (query string or fragment) and reports it to the listener with the sign-in's state;
// it says "Connected!" only when the listener says the sign-in took the token, and shows the
// listener's reason otherwise. Texts from the address and the answer are shown as text, never as
// HTML.
#include "peers/twitch/oauth.h"

namespace twitch {

// The page is one constant text, because its script sends its report to the relative address
// /complete, which the browser resolves to whatever host and port served the page. The token is
// read from the fragment alone, while the state and the refusal may also come from the query
// string, the fragment winning when both have them. A refusal goes before a token, and even an
// empty error value counts as one. With neither, the script only shows a message and sends
// nothing, so the listener hears nothing from it.
std::string_view callbackPage() {
  static constexpr std::string_view page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Corvuline - Authorization</title>
<style>
  html, body { height: 100%; margin: 0; }
  body {
    display: flex; align-items: center; justify-content: center;
    background: linear-gradient(135deg, #0f0f1a 0%, #1a1a2e 50%, #16213e 100%);
    color: #fff;
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif;
  }
  .card {
    padding: 48px; max-width: 420px; text-align: center;
    background: rgba(255, 255, 255, 0.05);
    backdrop-filter: blur(10px); -webkit-backdrop-filter: blur(10px);
    border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 24px;
  }
  .emblem { font-size: 64px; }
  h1 {
    font-size: 28px; font-weight: bold; margin: 16px 0;
    background: linear-gradient(135deg, #8b5cf6, #a855f7, #c084fc);
    -webkit-background-clip: text; background-clip: text; color: transparent;
  }
  #status { font-size: 16px; color: #22c55e; margin: 8px 0; }
  #status.error { color: #ef4444; }
  #detail { font-size: 14px; color: #94a3b8; margin: 8px 0 0; }
  .spinner {
    width: 32px; height: 32px; margin: 24px auto 0; box-sizing: border-box;
    border: 3px solid rgba(139, 92, 246, 0.2); border-top-color: #8b5cf6; border-radius: 50%;
    animation: spin 1s linear infinite;
  }
  @keyframes spin { to { transform: rotate(360deg); } }
</style>
</head>
<body>
<div class="card">
  <div class="emblem" id="emblem">✨</div>
  <h1>Authorization Complete!</h1>
  <p id="status">Connecting to Corvuline...</p>
  <p id="detail">Please wait...</p>
  <div class="spinner" id="spinner"></div>
</div>
<script>
(function () {
  var fragment = new URLSearchParams(window.location.hash.replace(/^#/, ''));
  var query = new URLSearchParams(window.location.search);
  function pick(key) {
    var value = fragment.get(key);
    return value !== null ? value : query.get(key);
  }
  function show(status, detail, emblem, isError) {
    var s = document.getElementById('status');
    s.textContent = status;
    s.className = isError ? 'error' : '';
    document.getElementById('detail').textContent = detail;
    document.getElementById('emblem').textContent = emblem;
    document.getElementById('spinner').style.display = 'none';
  }
  var state = pick('state') || '';
  var token = fragment.get('access_token');
  var error = pick('error');
  if (error !== null) {
    var description = pick('error_description') || error;
    show('Authorization Failed', description, '\u274C', true);
    fetch('/complete?error=' + encodeURIComponent(error) +
          '&error_description=' + encodeURIComponent(description) +
          '&state=' + encodeURIComponent(state)).catch(function () {});
  } else if (token !== null) {
    // Corvuline answers once the sign-in has taken the token, or says why it did not.
    fetch('/complete?token=' + encodeURIComponent(token) + '&state=' + encodeURIComponent(state))
      .then(function (answer) {
        if (answer.ok) {
          show('Connected!', 'You can close this window.', '\uD83C\uDF89', false);
          return;
        }
        return answer.text().then(function (reason) {
          show('Authorization Failed', reason || 'Please try again.', '\u274C', true);
        });
      })
      .catch(function (e) {
        show('Connection Error', (e && e.message) || 'Please try again.', '\u26A0\uFE0F', true);
      });
  } else {
    show('No Token Received', 'Authorization may have been denied.', '\u274C', true);
  }
})();
</script>
</body>
</html>
)PAGE";
  // The view stays valid for the whole run, since it points at a string literal.
  return page;
}

}  // namespace twitch
