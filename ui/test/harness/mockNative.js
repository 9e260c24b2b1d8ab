// Runs in the page before any of its scripts, ahead of the real page initialisation script: a stand-in
// for the native message handler. Shell commands ("plugin:...") pass the loopback server's real
// window permission check first; every command is then answered from the test's reply table.
//
// Reply specs: a plain value; {reject: text}; {sequence: [spec, ...]} (one per call, the last repeats);
// {deferred: true} (held until the test settles it); {progress: [events], then: spec} for the updater's
// download, which sends the progress events before it answers.
export function mockNative({ windowLabel, replies }) {
  const table = { ...replies };
  const counts = {};
  const mock = {
    calls: [],
    // The calls whose outcome is decided: answered, held or refused. A shell command gets there only
    // after its permission check, a request to the loopback server.
    handled: [],
    violations: [],
    held: [],
    setReply(cmd, spec) {
      table[cmd] = spec;
      counts[cmd] = 0;
    },
    emit(name, payload) {
      window.__CORVA_IPC__.receiveEvent(name, payload);
    },
    settle(cmd, spec) {
      const index = mock.held.findIndex((entry) => entry.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [entry] = mock.held.splice(index, 1);
      answer(spec, entry.message).then(entry.resolve, entry.reject);
    },
  };
  window.__mock = mock;
  document.addEventListener('securitypolicyviolation', (event) => {
    mock.violations.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
  });

  function specFor(cmd) {
    if (!(cmd in table)) return undefined;
    const spec = table[cmd];
    if (spec && typeof spec === 'object' && Array.isArray(spec.sequence)) {
      const n = counts[cmd] ?? 0;
      counts[cmd] = n + 1;
      return spec.sequence[Math.min(n, spec.sequence.length - 1)];
    }
    return spec;
  }

  function answer(spec, message) {
    if (spec && typeof spec === 'object') {
      if ('reject' in spec) return Promise.reject(spec.reject);
      if (spec.deferred) {
        return new Promise((resolve, reject) => mock.held.push({ cmd: message.cmd, message, resolve, reject }));
      }
      if (Array.isArray(spec.progress)) {
        for (const step of spec.progress) {
          window.__CORVA_IPC__.receiveEvent('corva://updater-progress', { id: message.args.progressId, ...step });
        }
        return answer(spec.then ?? null, message);
      }
    }
    return Promise.resolve(spec === undefined ? null : spec);
  }

  async function permitted(message) {
    const response = await fetch('/__bridge', {
      method: 'POST',
      body: JSON.stringify({ window: windowLabel, cmd: message.cmd, args: message.args }),
    });
    const reply = await response.json();
    return 'error' in reply && !reply.error.startsWith('Command not available') ? reply.error : null;
  }

  window.webkit = {
    messageHandlers: {
      corvaIpc: {
        async postMessage(message) {
          const copy = JSON.parse(JSON.stringify(message));
          mock.calls.push(copy);
          const refusal = copy.cmd.startsWith('plugin:') ? await permitted(copy) : null;
          mock.handled.push(copy);
          if (refusal) throw refusal;
          const spec = specFor(copy.cmd);
          if (spec === undefined && !copy.cmd.startsWith('plugin:')) throw `Command ${copy.cmd} not found`;
          return answer(spec, copy);
        },
      },
    },
  };
}
