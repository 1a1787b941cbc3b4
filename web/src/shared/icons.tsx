// A small icon set drawn inline (stroke icons on a 24-unit grid).
import type { SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement> & { size?: number };
type P = IconProps;

// The frame of every icon; features draw their own icons inside it.
export function IconSvg({ size = 16, children, ...rest }: P) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

export const IconList = (p: P) => (
  <IconSvg {...p}>
    <path d="M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01" />
  </IconSvg>
);
export const IconChart = (p: P) => (
  <IconSvg {...p}>
    <path d="M4 20V10M10 20V4M16 20v-7M22 20H2" />
  </IconSvg>
);
export const IconRefresh = (p: P) => (
  <IconSvg {...p}>
    <path d="M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7" />
  </IconSvg>
);
export const IconSun = (p: P) => (
  <IconSvg {...p}>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
  </IconSvg>
);
export const IconMoon = (p: P) => (
  <IconSvg {...p}>
    <path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z" />
  </IconSvg>
);
export const IconMonitor = (p: P) => (
  <IconSvg {...p}>
    <rect x="3" y="4" width="18" height="12" rx="2" />
    <path d="M8 20h8M12 16v4" />
  </IconSvg>
);
export const IconGlobe = (p: P) => (
  <IconSvg {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
  </IconSvg>
);
export const IconSearch = (p: P) => (
  <IconSvg {...p}>
    <circle cx="11" cy="11" r="7" />
    <path d="M20 20l-3.5-3.5" />
  </IconSvg>
);
export const IconStar = ({ filled, ...p }: P & { filled?: boolean }) => (
  <IconSvg {...p} fill={filled ? "currentColor" : "none"}>
    <path d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z" />
  </IconSvg>
);
export const IconChevronRight = (p: P) => (
  <IconSvg {...p}>
    <path d="M9 6l6 6-6 6" />
  </IconSvg>
);
export const IconChevronDown = (p: P) => (
  <IconSvg {...p}>
    <path d="M6 9l6 6 6-6" />
  </IconSvg>
);
export const IconClose = (p: P) => (
  <IconSvg {...p}>
    <path d="M6 6l12 12M18 6L6 18" />
  </IconSvg>
);
export const IconMenu = (p: P) => (
  <IconSvg {...p}>
    <path d="M4 6h16M4 12h16M4 18h16" />
  </IconSvg>
);
export const IconBranch = (p: P) => (
  <IconSvg {...p}>
    <circle cx="6" cy="5" r="2" />
    <circle cx="6" cy="19" r="2" />
    <circle cx="18" cy="7" r="2" />
    <path d="M6 7v10M18 9c0 5-6 4-11 8" />
  </IconSvg>
);
export const IconFolder = (p: P) => (
  <IconSvg {...p}>
    <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
  </IconSvg>
);
export const IconCopy = (p: P) => (
  <IconSvg {...p}>
    <rect x="9" y="9" width="11" height="11" rx="2" />
    <path d="M5 15V5a2 2 0 0 1 2-2h8" />
  </IconSvg>
);
export const IconCheck = (p: P) => (
  <IconSvg {...p}>
    <path d="M5 12l5 5 9-10" />
  </IconSvg>
);
export const IconArrowUp = (p: P) => (
  <IconSvg {...p}>
    <path d="M12 19V5M5 12l7-7 7 7" />
  </IconSvg>
);
export const IconArrowDown = (p: P) => (
  <IconSvg {...p}>
    <path d="M12 5v14M5 12l7 7 7-7" />
  </IconSvg>
);
export const IconArrowLeft = (p: P) => (
  <IconSvg {...p}>
    <path d="M19 12H5M12 19l-7-7 7-7" />
  </IconSvg>
);
export const IconDownload = (p: P) => (
  <IconSvg {...p}>
    <path d="M12 4v12M6 10l6 6 6-6M4 20h16" />
  </IconSvg>
);
export const IconFilter = (p: P) => (
  <IconSvg {...p}>
    <path d="M3 5h18l-7 8v6l-4 2v-8z" />
  </IconSvg>
);
export const IconChat = (p: P) => (
  <IconSvg {...p}>
    <path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z" />
  </IconSvg>
);
export const IconAgent = (p: P) => (
  <IconSvg {...p}>
    <rect x="5" y="8" width="14" height="11" rx="3" />
    <path d="M12 4v4M9 13h.01M15 13h.01" />
  </IconSvg>
);
export const IconSort = (p: P) => (
  <IconSvg {...p}>
    <path d="M7 4v16M4 7l3-3 3 3M17 20V4M14 17l3 3 3-3" />
  </IconSvg>
);
export const IconEdit = (p: P) => (
  <IconSvg {...p}>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
  </IconSvg>
);
export const IconOutline = (p: P) => (
  <IconSvg {...p}>
    <path d="M4 5h16M8 10h12M8 15h12M4 20h16" />
  </IconSvg>
);
export const IconDiff = (p: P) => (
  <IconSvg {...p}>
    <path d="M12 3v8M8 7h8M8 17h8M5 21h14" />
  </IconSvg>
);
export const IconStop = (p: P) => (
  <IconSvg {...p}>
    <rect x="6" y="6" width="12" height="12" rx="2" />
  </IconSvg>
);
export const IconSend = (p: P) => (
  <IconSvg {...p}>
    <path d="M4 12l16-8-6 16-2-6z" />
  </IconSvg>
);
export const IconExternal = (p: P) => (
  <IconSvg {...p}>
    <path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />
  </IconSvg>
);
export const IconPlay = (p: P) => (
  <IconSvg {...p}>
    <path d="M7 4l13 8-13 8z" />
  </IconSvg>
);
