// Renders nothing; pages mount it beside their content.
export function PerformanceMonitor() {
  return null;
}
