export default function DashboardPage() {
  return <div className="state-msg">dashboard</div>;
}
