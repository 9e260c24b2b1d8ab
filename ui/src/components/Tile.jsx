// A settings tile: name and description at the left, the control at the right, optional lines below.
export function Tile({ name, description, children, extra, className = 'resin-tile' }) {
  return (
    <div className={className}>
      <div className="content">
        <div className="name">{name}</div>
        {description && <div className="description">{description}</div>}
        {extra}
      </div>
      {children}
    </div>
  );
}

export function ErrorBox({ children }) {
  return (
    <div className="mb-4 rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm text-red-300" role="alert">
      {children}
    </div>
  );
}

export function DimBox({ children }) {
  return <div className="rounded-lg bg-white/5 px-4 py-3 text-xs leading-relaxed text-white/50">{children}</div>;
}
