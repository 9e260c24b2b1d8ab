import { listen } from '../../shell/index.js';

const shape = document.getElementById('shape');

function showKind(kind) {
  shape.className = kind;
}

async function start() {
  try {
    await listen('tooltip-state', ({ payload }) => {
      showKind(typeof payload === 'string' && payload.startsWith('error') ? 'error' : String(payload));
    });
    await listen('mic-level', () => {});
  } catch (error) {
    console.error('[tooltip] failed to initialize listeners', error);
  }
}

start();
