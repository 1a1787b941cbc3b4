export default function AgentPage() {
  return <div className="state-msg">agent</div>;
}
