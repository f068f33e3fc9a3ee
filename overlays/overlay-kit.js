// What the overlay pages share. Each page loads it from the server that sent the page, before its
// own script: <script src="/overlay-kit.js"></script>; the page's script then finds it as
// `overlayKit`.
(() => {
  'use strict';

  // A new element with the given class names and text; the text is set as text, never as markup.
  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = String(text);
    return made;
  }

  // The body of one reply, fetched past the browser's cache; fails when the server is away or
  // answers an error status.
  async function fetchText(url) {
    const reply = await fetch(url, { cache: 'no-store' });
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    return reply.text();
  }

  // Polls a JSON route for as long as the page is open: asks at once, then again and again, and
  // hands each parsed reply to `onState`.
  //   url: the address, or a function giving it afresh for each ask.
  //   every: milliseconds between asks on a fixed beat (a slow reply does not put off the next ask),
  //     or a function giving the wait before the next ask once this one has ended, so that only
  //     one ask is out at a time.
  //   changesOnly: a reply whose text equals the last one handed over is skipped.
  //   fallback: the text that stands for a failed ask, and whose value stands for a reply that is
  //     no JSON; without it such an ask hands nothing over.
  //   onFailure: told the reason when an ask hands nothing over for want of a good reply.
  function poll(url, every, onState, { changesOnly = false, fallback, onFailure } = {}) {
    let last = null;
    const fail = (error) => {
      if (onFailure) onFailure(error);
    };
    async function ask() {
      let text = fallback;
      try {
        text = await fetchText(typeof url === 'function' ? url() : url);
      } catch (error) {
        if (fallback === undefined) return fail(error);
      }
      if (changesOnly && text === last) return;
      let state;
      try {
        state = JSON.parse(text);
      } catch (error) {
        if (fallback === undefined) return fail(error);
        state = JSON.parse(fallback);
      }
      last = text;
      onState(state);
    }
    if (typeof every === 'function') {
      const askThenWait = async () => {
        try {
          await ask();
        } finally {
          setTimeout(askThenWait, every());
        }
      };
      askThenWait();
    } else {
      ask();
      setInterval(ask, every);
    }
  }

  window.overlayKit = Object.freeze({ element, poll });
})();
