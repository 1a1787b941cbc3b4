// Texts of the session detail view beyond the base catalogue, keyed by the
// Chinese text the components pass to t().
import { registerMessages } from "../../i18n";

registerMessages({
  en: {
    筛选显示的工具: "Filter the tools shown",
    显示工具: "Show tools",
    全选: "Select all",
    清空: "Clear",
    工具: "Tools",
    "刷新（重载会话·定位到最新）": "Refresh (reload the session, go to the latest)",
    "成本（估算）": "Cost (estimated)",
    "本组全部响应的生成量合计（输入+输出）": "Tokens of all responses in this group (input + output)",
    "本次 API 响应的上下文规模（prompt 大小＝输入＋缓存写＋缓存读，与头部「上下文」同口径）":
      "Context size of this API response (prompt size = input + cache write + cache read, as the header's context)",
  },
  ja: {
    筛选显示的工具: "表示するツールを絞り込む",
    显示工具: "ツールを表示",
    全选: "すべて選択",
    清空: "クリア",
    工具: "ツール",
    "刷新（重载会话·定位到最新）": "更新（セッションを再読み込みして最新へ）",
    "成本（估算）": "コスト（推定）",
    "本组全部响应的生成量合计（输入+输出）": "このグループの全応答の生成量の合計（入力＋出力）",
    "本次 API 响应的上下文规模（prompt 大小＝输入＋缓存写＋缓存读，与头部「上下文」同口径）":
      "この API 応答のコンテキスト規模（プロンプト＝入力＋キャッシュ書き込み＋キャッシュ読み取り、ヘッダーのコンテキストと同じ基準）",
  },
  es: {
    筛选显示的工具: "Filtrar las herramientas mostradas",
    显示工具: "Mostrar herramientas",
    全选: "Seleccionar todo",
    清空: "Borrar",
    工具: "Herramientas",
    "刷新（重载会话·定位到最新）": "Actualizar (recargar la sesión e ir a lo último)",
    "成本（估算）": "Coste (estimado)",
    "本组全部响应的生成量合计（输入+输出）": "Tokens de todas las respuestas de este grupo (entrada + salida)",
    "本次 API 响应的上下文规模（prompt 大小＝输入＋缓存写＋缓存读，与头部「上下文」同口径）":
      "Tamaño del contexto de esta respuesta de la API (prompt = entrada + escritura en caché + lectura de caché, como el contexto de la cabecera)",
  },
  ko: {
    筛选显示的工具: "표시할 도구 필터",
    显示工具: "도구 표시",
    全选: "모두 선택",
    清空: "지우기",
    工具: "도구",
    "刷新（重载会话·定位到最新）": "새로고침 (세션을 다시 불러와 최신 위치로)",
    "成本（估算）": "비용 (추정)",
    "本组全部响应的生成量合计（输入+输出）": "이 그룹의 모든 응답 토큰 합계 (입력 + 출력)",
    "本次 API 响应的上下文规模（prompt 大小＝输入＋缓存写＋缓存读，与头部「上下文」同口径）":
      "이 API 응답의 컨텍스트 크기 (프롬프트 = 입력 + 캐시 쓰기 + 캐시 읽기, 헤더의 컨텍스트와 같은 기준)",
  },
});
