// The script injected at document start into the page's top frame: it defines
// window.external before the page's first script runs. Each call is a synchronous
// POST to the page's own res: address, answered by the program on its UI thread.
#include "platform/bridge/bridge_codec.h"

namespace platform::bridge {

// Returns, as one string, JavaScript that turns a read of window.external.Name into a name lookup
// and a call of the result into an invocation, each sent through post. The proxy's get and has
// traps go through lookup, which keeps the id, or null for a name the program does not know, so a
// settled name is not posted again. method wraps an id in a function that is kept too, so repeated
// reads give the same function. encode and decode are the page's side of the tagged values that
// bridge::Answer reads and writes.
std::string ExternalScript() {
    // The browser functions are kept in local variables first, so a later page script that
    // replaces JSON.parse or the prototype's send does not change which ones run here. ids has no
    // prototype, so the in test does not find inherited names such as toString. In encode, 782
    // survives value | 0 and goes as i, while 2147483648 turns negative there and goes as r.
    return R"JS((function () {
  'use strict';
  var Request = XMLHttpRequest, open = Request.prototype.open, send = Request.prototype.send,
      setHeader = Request.prototype.setRequestHeader, stringify = JSON.stringify, parse = JSON.parse,
      defineProperty = Object.defineProperty, create = Object.create, ProxyType = Proxy;
  var address = String(location.href).split('#')[0];
  var ids = create(null), methods = create(null);

  function post(call) {
    var request = new Request();
    open.call(request, 'POST', address, false);
    setHeader.call(request, 'Content-Type', 'application/json');
    send.call(request, stringify(call));
    var answer = request.status === 200 ? parse(request.responseText) : null;
    if (!answer || answer.error) throw new Error('window.external: the program refused the call' +
                                                 (answer && answer.error ? ' (' + answer.error + ')' : ''));
    return answer;
  }
  function encode(value) {
    switch (typeof value) {
      case 'number': return (value | 0) === value ? ['i', value] : ['r', isFinite(value) ? value : String(value)];
      case 'string': return ['s', value];
      case 'boolean': return ['b', value];
      case 'undefined': return ['u'];
      default: return value === null ? ['n'] : ['o'];
    }
  }
  function decode(tagged) {
    switch (tagged[0]) {
      case 'i': case 'b': case 's': return tagged[1];
      case 'r': return typeof tagged[1] === 'string' ? Number(tagged[1]) : tagged[1];
      case 'n': return null;
      default: return undefined;
    }
  }
  function lookup(name) {
    if (!(name in ids)) {
      var answer = post({n: name});
      ids[name] = answer.hr === 0 ? answer.id : null;
    }
    return ids[name];
  }
  function method(name, id) {
    return function () {
      var args = [];
      for (var i = 0; i < arguments.length; i++) args.push(encode(arguments[i]));
      var answer = post({d: id, a: args});
      if (answer.hr !== 0) throw new Error('window.external.' + name + ' failed: 0x' + (answer.hr >>> 0).toString(16));
      return decode(answer.r);
    };
  }
  var external = new ProxyType(create(null), {
    get: function (target, name) {
      if (typeof name !== 'string') return undefined;
      var id = lookup(name);
      if (id === null) return undefined;
      return methods[name] || (methods[name] = method(name, id));
    },
    has: function (target, name) { return typeof name === 'string' && lookup(name) !== null; },
    set: function () { return false; },
    defineProperty: function () { return false; },
    deleteProperty: function () { return false; }
  });
  defineProperty(window, 'external', {value: external, writable: false, enumerable: false, configurable: false});
})();
)JS";
}

}  // namespace platform::bridge
