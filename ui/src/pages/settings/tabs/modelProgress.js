// Download progress of a model as the Model tab shows it.
export function downloadPercent(progress) {
  if (!progress) return 0;
  if (progress.percentage > 0) return Math.min(100, Math.max(0, Math.round(progress.percentage)));
  if (progress.total > 0 && progress.downloaded <= progress.total) {
    return Math.round((progress.downloaded / progress.total) * 100);
  }
  return 0;
}

export function downloadSizeMb(progress, sizeMb) {
  if (progress && progress.total > 0 && progress.downloaded <= progress.total) {
    return Math.round(progress.total / 1024 / 1024);
  }
  return sizeMb;
}
