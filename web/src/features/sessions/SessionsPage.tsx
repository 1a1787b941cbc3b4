export function SessionsPage() {
  return <div className="state-msg">sessions</div>;
}
