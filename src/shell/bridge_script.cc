/*
 * Makes a window's token and the JavaScript bridge that carries it. Page calls go out as JSON text
 * stamped with the token, and their answers come back through promises. In the other direction the
 * native side uses window.__TESSEL_NATIVE__, whose functions run the handlers that the page stored
 * through listen() and onCloseRequested().
 */
#include "shell/bridge_script.h"

#include <fmt/format.h>

#include <random>

namespace tessel::shell {

std::string new_bridge_token() {
  std::random_device random;
  std::string token;
  // Each draw is padded to eight digits, 42 becoming "0000002a", so the token has 32 characters.
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", random());
  return token;
}

std::string bridge_script(std::string_view token) {
  // Calls carry JSON texts both ways, so no value is ever turned into script source; the token
  // is hex digits only.
  static constexpr std::string_view kScript = R"js((() => {
  'use strict';
  if (window.__TESSEL__ || window.top !== window) return;
  if (location.protocol !== 'app:' || location.host !== 'localhost') return;
  const token = '@TOKEN@';
  const handler = window.webkit.messageHandlers.tessel;
  const post = (message) => handler.postMessage(JSON.stringify({ ...message, token }));
  const asError = (reason) =>
    reason instanceof Error ? reason : new Error(typeof reason === 'string' ? reason : String(reason));
  const listeners = new Map();
  const closeHandlers = new Set();

  const bridge = {
    invoke(command, args) {
      return post({ kind: 'invoke', command: String(command), args: args ?? {} }).then(
        (text) => JSON.parse(text),
        (reason) => { throw asError(reason); });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (envelope) => handler(envelope);
      listeners.get(name).add(entry);
      return () => { listeners.get(name)?.delete(entry); };
    },
    setSize(width, height) {
      return post({ kind: 'window', op: 'set_size', width: Number(width), height: Number(height) })
        .then(() => undefined, (reason) => { throw asError(reason); });
    },
    onCloseRequested(handler) {
      closeHandlers.add(handler);
      if (closeHandlers.size === 1) post({ kind: 'window', op: 'intercept_close', on: true });
      return () => {
        if (closeHandlers.delete(handler) && closeHandlers.size === 0) {
          post({ kind: 'window', op: 'intercept_close', on: false });
        }
      };
    },
  };

  Object.defineProperty(window, '__TESSEL_NATIVE__', {
    value: Object.freeze({
      emit(event, payloadText) {
        const envelope = { event, payload: JSON.parse(payloadText) };
        for (const entry of [...(listeners.get(event) ?? [])]) {
          try { entry(envelope); } catch (e) { console.error(e); }
        }
      },
      closeRequested() {
        let prevented = false;
        const request = { preventDefault() { prevented = true; } };
        for (const entry of [...closeHandlers]) {
          try { entry(request); } catch (e) { console.error(e); }
        }
        if (!prevented) post({ kind: 'window', op: 'close' });
      },
    }),
  });
  Object.defineProperty(window, '__TESSEL__', { value: Object.freeze(bridge) });
})();
)js";
  std::string script(kScript);
  // 7 is the length of "@TOKEN@", which occurs once, inside a quoted JavaScript string.
  script.replace(script.find("@TOKEN@"), 7, token);
  return script;
}

}  // namespace tessel::shell
