// What the catalogue says about model files on disk, shown by the Model tab and onboarding's
// model step: a copy too small to be used or that does not load, and where a file placed by hand
// goes.
import { DimBox } from '../../../components/Tile.jsx';

const megabytes = (bytes) => Math.round(bytes / 1000 / 1000);

export function IncompleteModelNote({ model }) {
  const found = model?.incomplete;
  if (!found) return null;
  return (
    <div className="mt-2 text-xs text-amber-300" data-model-incomplete>
      Incomplete file: {found.path} has {megabytes(found.size_bytes)} MB of at least {megabytes(found.minimum_bytes)} MB
      and is not used. Download replaces it.
    </div>
  );
}

export function UnusableModelNote({ model }) {
  const found = model?.unusable;
  if (!found) return null;
  return (
    <div className="mt-2 text-xs text-red-300 break-words select-text" data-model-unusable>
      Unusable file: {found.path} does not load ({found.reason}). Download replaces it.
    </div>
  );
}

// The notes of a model that is not downloaded.
export function ModelFileNotes({ model }) {
  return (
    <>
      <IncompleteModelNote model={model} />
      <UnusableModelNote model={model} />
    </>
  );
}

export function ManualModelFilesNote({ models }) {
  if (!models?.length) return null;
  const folder = models.find((model) => model.models_folder)?.models_folder;
  return (
    <DimBox>
      <div data-models-folder>
        To add a model by hand, put its file in {folder ? <code className="select-text break-all">{folder}</code> : 'the models folder'}.
      </div>
      {models.map((model) => (
        <div key={model.id} data-model-file-names={model.id}>
          {model.id}: {(model.file_names?.length ? model.file_names : [model.filename]).join(', ')}
        </div>
      ))}
    </DimBox>
  );
}
