import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useEventListener } from '../../settings/useEventListener.js';
import { ErrorBox } from '../../../components/Tile.jsx';
import { failureText } from '../../../design/failureText.js';
import { ManualModelFilesNote, ModelFileNotes } from '../../settings/tabs/ModelFileNotes.jsx';
import { StepBody } from './StepBody.jsx';
import { StepButtons } from './StepButtons.jsx';
import { preselectModel } from './modelPreselect.js';

function modelDescription(id) {
  return id === 'Small'
    ? 'Small is the recommended default as it provides great accuracy with much faster processing on most CPUs.'
    : 'Use Turbo if you need the highest possible precision and have a powerful machine.';
}

export function ModelStep({ settings, onNext, onBack, onSettingsChange }) {
  const [models, setModels] = useState([]);
  const [loading, setLoading] = useState(true);
  const [downloadingId, setDownloadingId] = useState(null);
  const [progress, setProgress] = useState(0);
  const [selectedId, setSelectedId] = useState(null);
  const [error, setError] = useState(null);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const downloadingRef = useRef(null);
  const completedRef = useRef(null);
  downloadingRef.current = downloadingId;

  const writePath = useCallback(async (path) => {
    await invoke('update_setting', { key: 'model_path', value: path });
    onSettingsChange({ ...settingsRef.current, model_path: path });
  }, [onSettingsChange]);

  const adoptModel = useCallback(async (id, onlyWhenChanged) => {
    setSelectedId(id);
    const path = await invoke('get_model_path', { modelId: id });
    if (!onlyWhenChanged || path !== settingsRef.current?.model_path) await writePath(path);
  }, [writePath]);

  const fetchModels = useCallback(async () => {
    try {
      const list = await invoke('get_available_models');
      setModels(list);
      const completed = completedRef.current;
      completedRef.current = null;
      if (completed) {
        await adoptModel(completed, false);
      } else {
        const picked = preselectModel(list, settingsRef.current?.model_path);
        if (picked) await adoptModel(picked.id, true);
      }
    } catch (failure) {
      console.error('Failed to fetch models:', failure);
    } finally {
      setLoading(false);
    }
  }, [adoptModel]);

  useEffect(() => {
    fetchModels();
  }, [fetchModels, downloadingId]);

  useEventListener('model-download-progress', (payload) => {
    if (payload?.model_id === downloadingRef.current) setProgress(payload.percentage);
  });
  useEventListener('model-download-complete', (id) => {
    // The fetch that follows the cleared mark selects the completed model and writes its path.
    completedRef.current = id;
    if (downloadingRef.current === null) fetchModels();
    setDownloadingId(null);
    setProgress(0);
  });
  // A model file placed in, or removed from, the models folder.
  useEventListener('models-changed', () => fetchModels());
  // The "Download" button comes back with the failure's text above the tiles: the user can try again.
  useEventListener('model-download-error', (payload) => {
    if (payload?.model_id !== downloadingRef.current) return;
    setDownloadingId(null);
    setProgress(0);
    setError(`Failed to download ${payload?.model_id}: ${payload?.error}`);
    console.error('Download failed', payload?.error);
  });

  const download = async (model) => {
    if (downloadingRef.current) return;
    downloadingRef.current = model.id;
    setDownloadingId(model.id);
    setProgress(0);
    setError(null);
    try {
      await invoke('download_model', { modelId: model.id, url: model.url, filename: model.filename });
    } catch (failure) {
      console.error('Download failed', failure);
      setError(`Failed to download ${model.id}: ${failureText(failure)}`);
      downloadingRef.current = null;
      setDownloadingId(null);
    }
  };

  const choose = (model) => {
    if (!model.downloaded) return;
    adoptModel(model.id, false).catch((failure) => console.error('Failed to set model', failure));
  };

  return (
    <div className="flex w-full max-w-xl flex-col" data-step="model">
      <h2 className="shrink-0 text-center text-2xl font-bold">Select Model</h2>
      <p className="mt-1 mb-3 shrink-0 text-center text-sm text-white/50">Choose a model to download. Larger models are more accurate but slower.</p>
      <StepBody>
        {error && <ErrorBox>{error}</ErrorBox>}
        {loading ? <div className="resin-empty-state">Loading models...</div> : models.map((model) => (
          <div key={model.id} className={model.id === selectedId ? 'resin-tile no-drag active' : 'resin-tile no-drag'} data-no-drag="true"
            data-model={model.id} role="radio" aria-checked={model.id === selectedId} tabIndex={0} onClick={() => choose(model)}>
            <div className="radio-dot" />
            <div className="content">
              <div className="title-row">
                <div className="name">{model.name}</div>
                <span className="text-xs text-white/50">{model.size_mb} MB</span>
              </div>
              <div className="description">{modelDescription(model.id)}</div>
              {!model.downloaded && downloadingId !== model.id && <ModelFileNotes model={model} />}
              {downloadingId === model.id && (
                <div className="mt-2 h-1 w-full overflow-hidden rounded-full bg-white/10">
                  <div className="h-full bg-[var(--accent-main)] transition-[width] duration-300" style={{ width: `${progress}%` }} data-progress-fill />
                </div>
              )}
            </div>
            {!model.downloaded && downloadingId !== model.id && (
              <button type="button" className="download-btn" onClick={(event) => { event.stopPropagation(); download(model); }}>Download</button>
            )}
          </div>
        ))}
        {!loading && <div className="mt-2"><ManualModelFilesNote models={models} /></div>}
      </StepBody>
      <StepButtons onBack={onBack} onNext={onNext} nextDisabled={selectedId === null} />
    </div>
  );
}
