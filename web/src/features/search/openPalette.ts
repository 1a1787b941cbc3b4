// Other views open the search palette through this page event, so they need
// nothing from the palette's component.
export const paletteOpenEvent = "lgl:search-open";

export function openSearchPalette(): void {
  window.dispatchEvent(new Event(paletteOpenEvent));
}
