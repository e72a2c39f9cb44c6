// Shows, in each element naming a command, what that command answers, and
// asks again whenever one of the events the element names arrives.
'use strict';

const failureText = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));

const yesNo = (flag) => (flag ? 'reachable' : 'not reachable');

// The hub status as a person reads it. A standalone till has no branch hub,
// so its hub reachability says nothing and is not shown.
const connectionText = (status) => {
  const lines = [`Back office: ${yesNo(status.serverReachable)}`];
  if (status.role === 'terminal') {
    lines.push(`Branch hub: ${yesNo(status.hubReachable)}${status.hubAddress ? ` (${status.hubAddress})` : ''}`);
  } else if (status.role === 'hub') {
    lines.push(`This till is the branch hub; terminals online: ${status.devicesOnline}`);
  } else {
    lines.push('Branch hub: none (standalone till)');
  }
  lines.push(`Waiting to sync: ${status.pending}; refused: ${status.blocked}`);
  lines.push(`Last synced: ${status.lastSyncedAt || 'never'}`);
  if (status.syncError) lines.push(`Sync error: ${status.syncError}`);
  return lines.join('\n');
};

const shows = {
  connection: connectionText,
  count: (list) => String(list.length),
  json: (answer) => JSON.stringify(answer, null, 2),
};

const refresh = (element) => {
  const show = shows[element.dataset.show || 'json'];
  const args = element.dataset.arguments ? JSON.parse(element.dataset.arguments) : {};
  window.__TOVIRA__.invoke(element.dataset.command, args).then(
    (answer) => {
      element.textContent = show(answer);
      element.classList.remove('failed');
    },
    (error) => {
      element.textContent = failureText(error);
      element.classList.add('failed');
    },
  );
};

for (const element of document.querySelectorAll('[data-command]')) {
  if (!window.__TOVIRA__) {
    element.textContent = 'The shell cannot be reached.';
    continue;
  }
  refresh(element);
  for (const event of (element.dataset.refresh || '').split(' ').filter(Boolean)) {
    window.__TOVIRA__.listen(event, () => refresh(element));
  }
}
