export function ToggleSwitch({ checked, onChange, label, disabled = false }) {
  return (
    <label className="toggle-switch">
      <input type="checkbox" role="switch" aria-label={label} checked={checked} disabled={disabled}
        onChange={(event) => onChange(event.target.checked)} />
      <span className="slider" />
    </label>
  );
}
