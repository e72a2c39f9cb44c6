// Shows, in each element naming a command, what that command answered.
'use strict';

const failureText = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));

for (const element of document.querySelectorAll('[data-command]')) {
  if (!window.__TOVIRA__) {
    element.textContent = 'The shell cannot be reached.';
    continue;
  }
  window.__TOVIRA__.invoke(element.dataset.command).then(
    (answer) => {
      element.textContent = JSON.stringify(answer, null, 2);
    },
    (error) => {
      element.textContent = failureText(error);
      element.classList.add('failed');
    },
  );
}
