export default function DetailPage() {
  return <div className="state-msg">detail</div>;
}
