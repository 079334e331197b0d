import QtQuick 2.15

// What an answer to the shared question box does: the box calls the
// function of the button that was pressed. A handler declares the answers
// it acts on; the others do nothing.
QtObject {
    function onOk() {
    }

    function onCancel() {
    }

    function onNo() {
    }
}
