import { useEffect, useRef, useState } from "react";

// A text box bound to a URL parameter. Router updates land later than key
// presses, so the box keeps its own text and writes every change through;
// when the parameter changes to something this box did not write (back
// button, a link), the box takes it over.
export function useUrlText(fromUrl: string, write: (text: string) => void): [string, (text: string) => void] {
  const [text, setText] = useState(fromUrl);
  const written = useRef<{ all: Set<string>; last: string | null }>({ all: new Set(), last: null });

  useEffect(() => {
    const w = written.current;
    if (w.all.has(fromUrl)) {
      if (fromUrl === w.last) w.all.clear();
      return;
    }
    w.all.clear();
    w.last = null;
    setText(fromUrl);
  }, [fromUrl]);

  const change = (next: string) => {
    setText(next);
    written.current.all.add(next);
    written.current.last = next;
    write(next);
  };
  return [text, change];
}
