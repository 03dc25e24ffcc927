// Table sorting for the Kivrane summary report.
//
// A click on a cell of the first row of a table with the class "sortable"
// sorts the table's other rows by that cell's column: as numbers when every
// cell of the column holds a number, otherwise as text. A second click on
// the same column reverses the order. The first row stays where it is, so
// it may be made of <td> cells as well as <th> cells.
(function () {
  "use strict";

  var number = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

  function cellText(row, column) {
    var cell = row.cells[column];
    return cell ? cell.textContent.trim() : "";
  }

  function compareText(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
  }

  function sortBy(table, header, column) {
    var rows = Array.prototype.slice.call(table.rows, 1);
    var keys = rows.map(function (row) {
      return cellText(row, column);
    });
    var numeric = keys.length > 0 && keys.every(function (key) {
      return number.test(key);
    });
    // The same column clicked again reverses; any other starts ascending.
    var descending = table.sortColumn === column && !table.sortDescending;
    var order = rows.map(function (row, i) {
      return { row: row, key: numeric ? parseFloat(keys[i]) : keys[i], index: i };
    });
    order.sort(function (a, b) {
      var c = numeric ? a.key - b.key : compareText(a.key, b.key);
      if (descending) c = -c;
      // Equal keys keep their present order whichever way the sort goes.
      return c !== 0 ? c : a.index - b.index;
    });
    var parent = header.parentNode;
    order.forEach(function (entry) {
      parent.appendChild(entry.row);
    });
    Array.prototype.forEach.call(header.cells, function (cell) {
      cell.removeAttribute("aria-sort");
    });
    header.cells[column].setAttribute("aria-sort", descending ? "descending" : "ascending");
    table.sortColumn = column;
    table.sortDescending = descending;
  }

  // One listener for the whole document serves every sortable table, also
  // one added after the page has loaded.
  document.addEventListener("click", function (event) {
    var cell = event.target.closest ? event.target.closest("td, th") : null;
    if (!cell) return;
    var row = cell.parentNode;
    var table = row.closest ? row.closest("table") : null;
    if (!table || !table.classList.contains("sortable") || table.rows[0] !== row) return;
    sortBy(table, row, cell.cellIndex);
  });
})();
