import QtQuick 2.15

// "设置 > 房型管理": the room types, laid out and handled like the areas.
// Edits go through areaList's slots as well, with the entry kind 0.
AreaAdministrationPage {
    id: root

    entryKind: 0
    listModel: houseList
    nameRole: "houseName"
    orderRole: "houseOrder"
    breadcrumbText: qsTr("设置 > 房型管理") + messager.emptyString
    addText: qsTr("新增房型") + messager.emptyString
    deleteQuestion: qsTr("该房型将从列表中删除，无法恢复。") + messager.emptyString
    tipTitle: qsTr("删除房型？") + messager.emptyString
    nameTitle: qsTr("名称") + messager.emptyString
    orderTitle: qsTr("排序号") + messager.emptyString
    operationTitle: qsTr("操作") + messager.emptyString
    editText: qsTr("编辑") + messager.emptyString
    deleteText: qsTr("删除") + messager.emptyString
}
