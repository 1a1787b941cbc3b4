// Filled in by the translation tables; every catalogue key must be present.
export const ja: Readonly<Record<string, string>> = {};
