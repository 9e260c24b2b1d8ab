import { Component } from 'react';

// Keeps a tab that fails to render from blanking the whole page: the tab shows one line instead,
// the sidebar and the other tabs go on working. Keyed by the tab: coming back to it tries again.
export class TabErrorBoundary extends Component {
  constructor(props) {
    super(props);
    this.state = { failed: false };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error, info) {
    console.error(`The ${this.props.tab} tab failed to render:`, error, info?.componentStack ?? '');
  }

  render() {
    if (this.state.failed) {
      return <div className="resin-empty-state" data-tab-failed={this.props.tab}>This tab could not be shown. Open another tab and come back to try again.</div>;
    }
    return this.props.children;
  }
}
