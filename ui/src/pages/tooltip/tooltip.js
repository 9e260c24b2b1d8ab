import { listen } from '../../shell/index.js';
import { barScales, errorTextOf, kindOf, levelOf } from './barScales.js';

const KINDS = ['recording', 'processing', 'copied', 'error'];
const shape = document.getElementById('shape');
const errorText = document.getElementById('error-status-text');
const bars = Array.from(document.querySelectorAll('#recording-bars .bar'));
const pulsingBars = Array.from(document.querySelectorAll('#processing-bars .bar'));
// While the recording is transcribed the speech engine's threads keep the CPUs busy and meet at
// every step, and each frame this page draws (in software when WebKit composites nothing) holds
// them up. The pulse is drawn at 30 frames a second instead of the display's rate: its CSS
// animations are paused and moved on by a timer.
const PULSE_FRAME_MS = 1000 / 30;

let kind = 'recording';
let tick = 0;
let applied = bars.map(() => -1);
let pendingLevels = null;
let pendingFrame = null;
let pulseTimer = null;

function startPulse() {
  const animations = pulsingBars.flatMap((bar) => bar.getAnimations());
  if (animations.length === 0) return;
  const startedAt = performance.now();
  const startTimes = animations.map((animation) => animation.currentTime ?? 0);
  animations.forEach((animation) => animation.pause());
  pulseTimer = setInterval(() => {
    const elapsed = performance.now() - startedAt;
    animations.forEach((animation, i) => { animation.currentTime = startTimes[i] + elapsed; });
  }, PULSE_FRAME_MS);
}

function stopPulse() {
  if (pulseTimer !== null) clearInterval(pulseTimer);
  pulseTimer = null;
}

function setKind(next) {
  if (next === kind) return;
  const previous = kind;
  kind = next;
  shape.classList.remove(...KINDS.filter((k) => k !== next));
  shape.classList.add(next);
  if (previous === 'recording') {
    pendingLevels = null;
    if (pendingFrame !== null) cancelAnimationFrame(pendingFrame);
    pendingFrame = null;
  }
  if (next === 'recording') applied = bars.map(() => -1);
  if (previous === 'processing') stopPulse();
  if (next === 'processing') startPulse();
}

function onState(state) {
  const text = errorTextOf(state);
  if (text !== null) errorText.textContent = text;
  setKind(kindOf(state));
}

function applyLevels(payload) {
  if (kind !== 'recording') return;
  const scales = barScales(levelOf(payload), tick);
  tick = (tick + 1) % 1000000;
  scales.forEach((scale, i) => {
    if (Math.abs(scale - applied[i]) < 0.01) return;
    applied[i] = scale;
    bars[i].style.transform = `scaleY(${scale})`;
  });
}

function onLevels(payload) {
  pendingLevels = { payload };
  if (pendingFrame !== null) return;
  pendingFrame = requestAnimationFrame(() => {
    pendingFrame = null;
    const next = pendingLevels;
    pendingLevels = null;
    if (next !== null) applyLevels(next.payload);
  });
}

async function start() {
  try {
    await listen('tooltip-state', ({ payload }) => onState(payload));
    await listen('mic-level', ({ payload }) => onLevels(payload));
  } catch (error) {
    console.error('[tooltip] failed to initialize listeners', error);
  }
}

start();
