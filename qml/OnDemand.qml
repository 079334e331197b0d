import QtQuick 2.15

// A place among its siblings, filling the parent as the pages and dialogs
// do, for an item made the first time it is needed: what the desk does not
// show costs nothing until then.
Item {
    id: place

    // the item made from "component", or null until it is needed
    property Item item: null
    property Component component: null

    // The item, made now if it is not yet.
    function make() {
        if (!item)
            item = component.createObject(place)
        return item
    }

    anchors.fill: parent
}
