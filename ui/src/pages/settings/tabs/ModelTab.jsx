import { useEffect, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useSettingsContext } from '../settingsContext.js';
import { useEventListener } from '../useEventListener.js';
import { LanguageSelect } from '../../../design/LanguageSelect.jsx';
import { failureText } from '../../../design/failureText.js';
import { DimBox, ErrorBox } from '../../../components/Tile.jsx';
import { downloadPercent, downloadSizeMb } from './modelProgress.js';
import { ManualModelFilesNote, ModelFileNotes } from './ModelFileNotes.jsx';

function modelDescription(id) {
  return id === 'Small' ? 'Balanced quality and speed, recommended for most users' : 'Maximum accuracy, higher resource usage';
}

function ModelStatus({ model, downloading, progress, onDownload }) {
  if (model.downloaded) return <div className="status" data-model-status="downloaded">Downloaded</div>;
  if (downloading) {
    const percent = downloadPercent(progress);
    return (
      <div className="mt-2" data-model-status="downloading">
        <div className="h-1 w-full overflow-hidden rounded-full bg-white/10">
          <div className="h-full bg-[var(--accent-main)]" style={{ width: `${percent}%` }} data-progress-fill />
        </div>
        <div className="mt-1 flex justify-between text-xs text-white/50">
          <span data-progress-percent>{percent}%</span>
          <span>{downloadSizeMb(progress, model.size_mb)} MB</span>
        </div>
      </div>
    );
  }
  return (
    <>
      <ModelFileNotes model={model} />
      <button type="button" className="download-btn" onClick={(event) => {
        event.stopPropagation();
        onDownload(model);
      }}>Download</button>
    </>
  );
}

function useFollowedSetting(fromSettings) {
  const [value, setValue] = useState(fromSettings);
  useEffect(() => setValue(fromSettings), [fromSettings]);
  return [value, setValue];
}

export function ModelTab() {
  const { models, selectedModel, loading, refreshModels, setSelectedModel, settings, updateSetting } = useSettingsContext();
  const [error, setError] = useState(null);
  const [progress, setProgress] = useState({});
  const [downloading, setDownloading] = useState(() => new Set());
  const [language, setLanguage] = useFollowedSetting(settings?.selected_language || 'auto');
  const [hardwareMode, setHardwareMode] = useFollowedSetting(settings?.hardware_acceleration_mode || 'auto');

  const endDownload = (id) => {
    setDownloading((current) => {
      const next = new Set(current);
      next.delete(id);
      return next;
    });
    setProgress((current) => {
      const { [id]: _, ...rest } = current;
      return rest;
    });
  };

  useEventListener('model-download-progress', (payload) => {
    if (payload?.model_id) setProgress((current) => ({ ...current, [payload.model_id]: payload }));
  });
  useEventListener('model-download-error', (payload) => {
    setError(`Failed to download ${payload?.model_id}: ${payload?.error}`);
    endDownload(payload?.model_id);
  });
  useEventListener('model-download-complete', (id) => {
    endDownload(id);
    refreshModels();
  });

  const select = async (model) => {
    if (!model.downloaded) return;
    setError(null);
    try {
      await setSelectedModel(model.id);
    } catch (failure) {
      console.error('Failed to set model:', failure);
      setError(`Failed to set model: ${failureText(failure)}`);
    }
  };

  const download = async (model) => {
    setError(null);
    setDownloading((current) => new Set(current).add(model.id));
    try {
      await invoke('download_model', { modelId: model.id, url: model.url, filename: model.filename });
    } catch (failure) {
      console.error('Failed to download model:', failure);
      setError(`Failed to download ${model.id}: ${failureText(failure)}`);
      endDownload(model.id);
    }
  };

  const chooseLanguage = (code) => {
    setLanguage(code);
    updateSetting('selected_language', code).catch((failure) => {
      console.error('Failed to set language:', failure);
      setError(`Failed to set language: ${failureText(failure)}`);
    });
  };

  const chooseHardware = (value) => {
    setHardwareMode(value);
    updateSetting('hardware_acceleration_mode', value).catch((failure) => {
      console.error('Failed to update hardware acceleration mode:', failure);
      setError(`Failed to set hardware acceleration: ${failureText(failure)}`);
    });
  };

  if (loading && models.length === 0) return <div className="resin-empty-state">Loading models...</div>;

  return (
    <div className="model-tab" data-tab="model">
      <div className="resin-section-header">Whisper Model</div>
      <p className="mb-4 text-xs text-white/50">Select the Whisper model for speech recognition.</p>
      {error && <ErrorBox>{error}</ErrorBox>}
      {models.map((model) => (
        <div key={model.id} className={model.id === selectedModel ? 'resin-tile no-drag active' : 'resin-tile no-drag'}
          data-no-drag="true" data-model={model.id} role="radio" aria-checked={model.id === selectedModel} tabIndex={0}
          onClick={() => select(model)}>
          <div className="radio-dot" />
          <div className="content">
            <div className="title-row">
              <div className="name">{model.name}</div>
              <span className="text-xs text-white/50">{model.size_mb} MB</span>
            </div>
            <div className="description">{modelDescription(model.id)}</div>
            <ModelStatus model={model} downloading={downloading.has(model.id)} progress={progress[model.id]}
              onDownload={download} />
          </div>
        </div>
      ))}
      <ManualModelFilesNote models={models} />

      <div className="resin-section-header">Recognition Language</div>
      <div className="resin-tile">
        <div className="content">
          <div className="title-row">
            <div>
              <div className="name">Recognition Language</div>
              <div className="description">Pick a fixed language for much faster results.</div>
            </div>
            <LanguageSelect value={language} onChoose={chooseLanguage} />
          </div>
          <div className="status">It still understands other languages, but mixed-language accuracy can be slightly lower than Auto-Detect. Try both modes and keep what works best for your workflow.</div>
        </div>
      </div>

      <div className="resin-section-header">Performance</div>
      <div className="resin-tile">
        <div className="content">
          <div className="title-row">
            <div>
              <div className="name">Hardware Acceleration</div>
              <div className="description">The engine runs on the CPU with its AVX-512 or AVX2 kernels.<br />GPU acceleration is not available in this build.</div>
            </div>
            <select className="dropdown" aria-label="Hardware Acceleration" value={hardwareMode}
              onChange={(event) => chooseHardware(event.target.value)}>
              <option value="auto">Auto (CPU in this build)</option>
              <option value="cpu_only">CPU Only</option>
            </select>
          </div>
        </div>
      </div>

      <div className="resin-section-header">Model Tips</div>
      <DimBox>Small is the recommended default as it provides great accuracy with much faster processing on most CPUs. Use Turbo if you need the highest possible precision and have a powerful machine.</DimBox>
    </div>
  );
}
