const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
const ATTRIBUTE = 'data-shell-drag-region';

function isClickable(element) {
  if (CLICKABLE_TAGS.indexOf(element.tagName) !== -1) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  const role = element.getAttribute('role');
  return role !== null && CLICKABLE_ROLES.indexOf(role) !== -1;
}

// Walks from the press target upward; the first element that decides ends the walk.
function isDragPress(event) {
  const path = event.composedPath();
  for (const element of path) {
    if (!(element instanceof HTMLElement)) continue;
    const value = element.getAttribute(ATTRIBUTE);
    if (value === null) {
      if (isClickable(element)) return false;
      continue;
    }
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return element === event.target;
    return false;
  }
  return false;
}

window.addEventListener(
  'mousedown',
  (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragPress(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    window.__SHELL_INTERNALS__.invoke('plugin:window|' + command).catch(() => {});
  },
  true,
);
