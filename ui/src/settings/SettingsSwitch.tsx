export function SettingsSwitch({ name, label, on, onChange, note }: { name: string; label: string; on: boolean; onChange: (on: boolean) => void; note?: string }) {
  return (
    <label class="settings-row">
      <input class="switch" type="checkbox" role="switch" data-setting={name} checked={on} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>{label}</span>
      {note && <span class="muted small-note">{note}</span>}
    </label>
  );
}
