// The script injected at document start into the page's top frame: it defines
// window.external before the page's first script runs. Each call is a synchronous
// POST to the page's own res: address with the call in a header (bridge_codec.h),
// answered by the program on its UI thread. The engine runs it without its JIT, so
// each call builds as little as it can: a method's start of the call is written (and
// encoded) once, the arguments straight into the text, and a name already looked up is
// one read.
#include "platform/bridge/bridge_codec.h"

namespace platform::bridge {

namespace {

// [["name", dispid], ...]: an array, so that no name can be taken for a property's syntax.
std::string KnownIdsLiteral(const std::vector<std::pair<std::wstring, DISPID>>& knownIds) {
    std::string literal = "[";
    for (const auto& [name, id] : knownIds) {
        literal.append(literal.size() > 1 ? ",[" : "[").append(QuoteJson(name));
        literal.append(",").append(std::to_string(id)).append("]");
    }
    return literal.append("]");
}

}  // namespace

std::string ExternalScript(const std::vector<std::pair<std::wstring, DISPID>>& knownIds) {
    return R"JS((function () {
  'use strict';
  var Request = XMLHttpRequest, open = Request.prototype.open, send = Request.prototype.send,
      setHeader = Request.prototype.setRequestHeader, stringify = JSON.stringify, parse = JSON.parse,
      encodeText = encodeURIComponent, defineProperty = Object.defineProperty, create = Object.create,
      ProxyType = Proxy;
  var address = String(location.href).split('#')[0], header = ')JS" +
           std::string(kCallHeader) + R"JS(';
  var ids = create(null), methods = create(null), known = )JS" +
           KnownIdsLiteral(knownIds) + R"JS(;
  for (var k = 0; k < known.length; k++) ids[known[k][0]] = known[k][1];

  // `call` is encoded with encodeURIComponent, which takes any JSON text: JSON.stringify
  // escapes lone surrogates.
  function post(call) {
    var request = new Request();
    open.call(request, 'POST', address, false);
    setHeader.call(request, header, call);
    send.call(request);
    var answer = request.status === 200 ? parse(request.responseText) : null;
    if (!answer || answer.error) throw new Error('window.external: the program refused the call' +
                                                 (answer && answer.error ? ' (' + answer.error + ')' : ''));
    return answer;
  }
  // A value as its tagged JSON text.
  function encode(value) {
    switch (typeof value) {
      case 'number':
        if ((value | 0) === value) return '["i",' + value + ']';
        return isFinite(value) ? '["r",' + value + ']' : '["r","' + value + '"]';
      case 'string': return '["s",' + stringify(value) + ']';
      case 'boolean': return value ? '["b",true]' : '["b",false]';
      case 'undefined': return '["u"]';
      default: return value === null ? '["n"]' : '["o"]';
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
      var answer = post(encodeText('{"n":' + stringify(name) + '}'));
      ids[name] = answer.hr === 0 ? answer.id : null;
    }
    return ids[name];
  }
  function method(name, id) {
    var start = encodeText('{"d":' + id + ',"a":['), end = encodeText(']}');
    return function () {
      var args = '', count = arguments.length;
      for (var i = 0; i < count; i++) args += (i === 0 ? '' : ',') + encode(arguments[i]);
      var answer = post(start + encodeText(args) + end);
      if (answer.hr !== 0) throw new Error('window.external.' + name + ' failed: 0x' + (answer.hr >>> 0).toString(16));
      return decode(answer.r);
    };
  }
  var external = new ProxyType(create(null), {
    get: function (target, name) {
      var known = methods[name];
      if (known !== undefined || typeof name !== 'string') return known;
      var id = lookup(name);
      return id === null ? undefined : (methods[name] = method(name, id));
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
