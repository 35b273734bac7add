// The main test page: each finding goes to the program as a LOG line.
function note(text) { external.UILog('info', text); }

note('show-type=' + typeof external.Show);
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
