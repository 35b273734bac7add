// The main test page: each finding goes to the program as a LOG line.
function note(text) { external.UILog('info', text); }

note('show-type=' + typeof external.Show);
note('missing-type=' + typeof external.Missing + ' ' + ('Missing' in external));
note('echo=' + external.Echo('abc', 'ignored'));
note('null-result=[' + external.Nothing() + ']');
try {
  external.show(1, 2);
  note('lower-case-show=no error');
} catch (e) {
  note('lower-case-show=' + e.name);
}
try {
  var answer = external.Received({}, [1, 2], function () {}, Symbol('s'), BigInt(10), 7, 'text');
  note('object-arguments=' + typeof answer);
  note('object-echo=[' + external.Echo([1]) + ']');
} catch (e) {
  note('object-arguments=' + e.name);
}

// Values of every kind cross to the program and back as the page wrote them; a text of a
// million units reaches the program whole (the program has its piece too).
var long = 'a\u00e9\u4e2d\ud83d\ude00"\\+'.repeat(1 << 17);
var values = ['', 'plain', 'x\u0000y', '"\'\\/<>&=;,+% %41 %zz', '\r\n\t\u001f\u007f',
  'caf\u00e9 \u4e2d \ufffd \ufeff \u2028\u2029', '\ud83d\ude00 \udbff\udfff', 'a\ud800b', '\udc00\ud800',
  '\ud800', 'end\udbff', long, 0, -5, 2147483647, -2147483648, 2147483648, 1.5, -0.25, 1e-7, 1e300,
  Infinity, -Infinity, NaN, true, false, null, undefined];
var changed = values.filter(function (value) { return !Object.is(external.Same(value), value); });
note('values=' + (changed.length === 0 ? 'whole' : changed.map(function (value) {
  return typeof value === 'string' ? JSON.stringify(value.slice(0, 40)) : String(value);
}).join(' ')));
note('long=' + external.IsLongText(long, 1 << 17));

// The object's shape: the program's names are in it, other names read as undefined, and the
// page can neither change nor replace it. A call the program fails throws with its result.
(function () {
  'use strict';
  var changes = [function () { external.Show = 1; }, function () { delete external.Show; },
                 function () { Object.defineProperty(external, 'X', {value: 1}); }, function () { window.external = {}; }];
  var outcomes = changes.map(function (change) { try { change(); return 'changed'; } catch (e) { return e.name; } });
  note('shape=' + ['Show' in external, 'Nope' in external, typeof external.Nope, typeof external[Symbol.iterator],
                   typeof external.Show].join(',') + ' changes=' + outcomes.join(','));
  try {
    external.Echo.apply(null, new Array(257).fill('a'));
    note('failed-call=no error');
  } catch (e) {
    note('failed-call=' + e.message);
  }
})();

note('window-open=' + (window.open('index.html') === null ? 'refused' : 'opened'));
var dataFrame = document.createElement('iframe');
dataFrame.src = 'data:text/html,<script>parent.postMessage("data-frame-ran", "*")</script>';
document.documentElement.appendChild(dataFrame);

function PageFunction(text) {
  note('page-function=' + text + ' nested-echo=' + external.Echo('again'));
}
external.CallBack();

// A press moves the window; with Shift, or once the resize gate is open, it sizes it from the
// bottom-right corner.
document.addEventListener('mousedown', function (event) {
  var resize = event.shiftKey || external.Gate('resize');
  if (resize) external.ResizeWindow(); else external.DragWindow();
  note('pressed' + (resize ? '-resize' : ''));
});

document.addEventListener('keydown', function (event) { if (event.key === 'k') note('key=k'); });

function DisplayCloseModal() { note('close-asked'); }

window.addEventListener('message', function (event) { note('frame=' + event.data); });

external.SetTitle('Host Test');

function when(gate, action) {
  if (external.Gate(gate)) action(); else setTimeout(function () { when(gate, action); }, 50);
}
note('waiting-for-show');
when('show', function () {
  external.Show(100, 50, 400, 300);
  note('shown');
  when('quit', function () { external.Quit(); });
  when('maximize', function () {
    external.ToggleMaximizeNormalWindow();
    note('maximized');
    when('restore', function () {
      external.ToggleMaximizeNormalWindow();
      note('restored');
      when('minimize', function () { external.MinimizeWindow(); note('minimized'); });
      when('fade', function () { external.SetOpacity(50); note('faded'); });
    });
  });
});
