// Filled in by the translation tables; every catalogue key must be present.
export const ko: Readonly<Record<string, string>> = {};
