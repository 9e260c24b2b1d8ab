// Placeholder panel of a tab whose content is not part of this build yet.
export function EmptyTab({ tab }) {
  return <section className={`settings-tab-${tab}`} data-tab={tab} />;
}
