// The model to preselect: the downloaded one whose file the stored path names, else the first downloaded.
export function preselectModel(models, modelPath) {
  const downloaded = models.filter((model) => model.downloaded);
  if (modelPath) {
    const named = downloaded.find((model) => model.filename && modelPath.includes(model.filename));
    if (named) return named;
  }
  return downloaded[0] ?? null;
}
