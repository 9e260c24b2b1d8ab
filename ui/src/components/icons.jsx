// Line icons drawn for these pages: 24 x 24 view box, stroked in the current colour.
function Icon({ size = 16, strokeWidth = 2, children, className }) {
  return (
    <svg className={className} viewBox="0 0 24 24" width={size} height={size} fill="none" stroke="currentColor"
      strokeWidth={strokeWidth} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export const CheckIcon = (props) => <Icon {...props}><path d="M20 6L9 17L4 12" /></Icon>;
export const CrossIcon = (props) => <Icon {...props}><path d="M6 6L18 18M18 6L6 18" /></Icon>;
export const DashIcon = (props) => <Icon {...props}><path d="M5 12H19" /></Icon>;

export const WarningIcon = (props) => (
  <Icon {...props}>
    <path d="M12 3.5L2.5 20H21.5L12 3.5Z" />
    <path d="M12 10V14M12 17.2V17.3" />
  </Icon>
);

export const InfoIcon = (props) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 11V16.5M12 7.7V7.8" />
  </Icon>
);

// Two arcs chasing each other: back to the default.
export const ResetIcon = (props) => (
  <Icon {...props}>
    <path d="M19.5 12A7.5 7.5 0 0 1 6.2 16.8" />
    <path d="M4.5 12A7.5 7.5 0 0 1 17.8 7.2" />
    <path d="M18.2 3.6V7.6H14.2" />
    <path d="M5.8 20.4V16.4H9.8" />
  </Icon>
);

// Two arrows running round a circle: read again.
export const RefreshIcon = (props) => (
  <Icon {...props}>
    <path d="M20 11A8 8 0 0 0 6.3 6.3L4 8.6" />
    <path d="M4 4V8.6H8.6" />
    <path d="M4 13A8 8 0 0 0 17.7 17.7L20 15.4" />
    <path d="M20 20V15.4H15.4" />
  </Icon>
);

// Two stacked sheets.
export const ClipboardIcon = (props) => (
  <Icon {...props}>
    <rect x="8.5" y="8.5" width="11" height="11" rx="2" />
    <path d="M15.5 5.5V5.3A1.8 1.8 0 0 0 13.7 3.5H5.3A1.8 1.8 0 0 0 3.5 5.3V13.7A1.8 1.8 0 0 0 5.3 15.5H5.5" />
  </Icon>
);
