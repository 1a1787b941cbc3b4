// Opening a session at a turn (/sessions/<id>?turn=<n>, from the search
// palette): the timeline scrolls that turn's divider into view as soon as the
// slices holding it are loaded, and only once, so that the reader's own
// scrolling afterwards is never undone. A new ?turn= asks again.

// The turn of a `turn` page parameter: a whole number from 1, else null.
export function parseTurnParam(value: string | null): number | null {
  if (value === null || !/^\d{1,9}$/.test(value)) return null;
  const n = Number(value);
  return n >= 1 ? n : null;
}

export class TurnJump {
  private pending: number | null = null;

  // The turn to land at from now on (null: none).
  want(turn: number | null): void {
    this.pending = turn;
  }

  // Jumps to the pending turn when `jump` finds its divider (returns true);
  // otherwise it stays pending for the next try.
  attempt(jump: (turn: number) => boolean): void {
    if (this.pending === null) return;
    if (jump(this.pending)) this.pending = null;
  }
}
