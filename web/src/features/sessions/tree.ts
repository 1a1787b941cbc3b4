// Expansion of repository rows: a repository is open while it is the selected
// one, unless the user opened or closed it by hand; a hand choice sticks until
// the row is selected again.

export type Overrides = Readonly<Record<string, boolean>>;

export function isExpanded(key: string, selectedRepo: string, overrides: Overrides): boolean {
  return overrides[key] ?? key === selectedRepo;
}

export function toggled(key: string, selectedRepo: string, overrides: Overrides): Overrides {
  return { ...overrides, [key]: !isExpanded(key, selectedRepo, overrides) };
}

// Selecting a repository (or one of its branches) drops its hand choice so
// that the selection shows its branches.
export function onSelect(key: string, overrides: Overrides): Overrides {
  if (!(key in overrides)) return overrides;
  const next = { ...overrides };
  delete next[key];
  return next;
}
