// The file tree and flat list of the diff viewer.

export interface TreeDir {
  kind: "dir";
  name: string;
  path: string; // the directory's display path, the key of its open state
  children: TreeNode[];
}

export interface TreeFile {
  kind: "file";
  name: string;
  path: string; // display path
  index: number; // position in the change list
}

export type TreeNode = TreeDir | TreeFile;

const byName = (a: TreeNode, b: TreeNode) => {
  if (a.kind !== b.kind) return a.kind === "dir" ? -1 : 1;
  return a.name.localeCompare(b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
};

// Directories first, then names in locale order, at every level.
export function buildTree(paths: readonly string[], keep: (index: number) => boolean = () => true): TreeDir {
  const root: TreeDir = { kind: "dir", name: "", path: "", children: [] };
  paths.forEach((p, index) => {
    if (!keep(index)) return;
    const parts = p.split("/").filter((s) => s !== "");
    if (parts.length === 0) return;
    let dir = root;
    for (let i = 0; i < parts.length - 1; i++) {
      const path = parts.slice(0, i + 1).join("/");
      let next = dir.children.find((c): c is TreeDir => c.kind === "dir" && c.name === parts[i]);
      if (!next) {
        next = { kind: "dir", name: parts[i], path: (p.startsWith("/") ? "/" : "") + path, children: [] };
        dir.children.push(next);
      }
      dir = next;
    }
    dir.children.push({ kind: "file", name: parts[parts.length - 1], path: p, index });
  });
  const sortDeep = (d: TreeDir) => {
    d.children.sort(byName);
    for (const c of d.children) if (c.kind === "dir") sortDeep(c);
  };
  sortDeep(root);
  return root;
}

export interface FlatRow {
  node: TreeNode;
  depth: number;
}

// The visible rows of a tree: a directory's children show unless it is
// collapsed (every directory is open while a filter is active).
export function treeRows(root: TreeDir, collapsed: ReadonlySet<string>, allOpen: boolean): FlatRow[] {
  const out: FlatRow[] = [];
  const walk = (d: TreeDir, depth: number) => {
    for (const c of d.children) {
      out.push({ node: c, depth });
      if (c.kind === "dir" && (allOpen || !collapsed.has(c.path))) walk(c, depth + 1);
    }
  };
  walk(root, 0);
  return out;
}

// The flat list: indexes sorted by path.
export function sortedByPath(paths: readonly string[], keep: (index: number) => boolean = () => true): number[] {
  return paths
    .map((_, i) => i)
    .filter(keep)
    .sort((a, b) => (paths[a] < paths[b] ? -1 : paths[a] > paths[b] ? 1 : a - b));
}

export function matchesFilter(path: string, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  return f === "" || path.toLowerCase().includes(f);
}
