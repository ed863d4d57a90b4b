"""PostgREST's read protocol over an in-memory table.

Covers what the player asks of the catalog service: select lists with
aliases, `->`/`->>` JSON paths and casts to text; horizontal filters with
`not.`; `order`; `limit`/`offset`; the `Range` header; `Prefer: count=...`;
and the answers PostgREST 12 gives to them: the status (200, 206, 416), the
`Content-Range` forms, the `[{...}, \\n {...}]` body that Postgres' json_agg
writes, and the error bodies with their codes.

Column types are inferred from the stored values (bigint, numeric, text,
boolean, or jsonb for anything mixed or structured); filters and ordering
follow the type as Postgres would, so a literal that does not fit the
column is an error, as it is there.
"""

import json
import re
import threading
import urllib.parse
from collections import OrderedDict

RESERVED_PARAMS = {"select", "order", "limit", "offset", "on_conflict", "columns"}
RANGE_RE = re.compile(r"^([0-9]+)-([0-9]*)$")
NAME_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_$]*")
PATH_RE = re.compile(r"(->>|->)(-?[0-9]+(?![A-Za-z_])|[A-Za-z0-9_$ ]+)")
INT_RE = re.compile(r"^[+-]?[0-9]+$")
NUMERIC_RE = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$")
OPERATORS = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match", "imatch", "is", "in"}
UNSUPPORTED_OPERATORS = {"cs", "cd", "ov", "sl", "sr", "nxr", "nxl", "adj", "fts", "plfts", "phfts",
                         "wfts", "isdistinct", "any", "all"}


class ApiError(Exception):
    """An error answer: status, PostgREST's JSON body and extra headers."""

    def __init__(self, status, code, message, details=None, hint=None, headers=None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.details = details
        self.hint = hint
        self.headers = headers or []

    def body(self):
        # PostgREST's error objects list their members in this order.
        obj = {"code": self.code, "details": self.details, "hint": self.hint, "message": self.message}
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def parse_error(what, text, details=None):
    return ApiError(400, "PGRST100", f'"failed to parse {what} ({text})" (line 1, column 1)', details)


# ---------------------------------------------------------------- JSON as Postgres writes it

def jsonb_key_order(obj):
    # jsonb keeps object keys sorted by length, then bytewise, the last duplicate winning.
    return sorted(obj.items(), key=lambda kv: (len(kv[0].encode("utf-8")), kv[0].encode("utf-8")))


def jsonb_text(value):
    """The text form of a jsonb value: ", " and ": " separators, jsonb key order."""
    if isinstance(value, dict):
        return "{" + ", ".join(json.dumps(k, ensure_ascii=False) + ": " + jsonb_text(v)
                               for k, v in jsonb_key_order(value)) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(jsonb_text(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def value_text(value, memo):
    """A value inside a row of json_agg: scalars as JSON, structures as jsonb text.

    Stored rows never change, so a structure's text is made once; the memo
    keeps the object itself beside its text so its id stays unique.
    """
    if isinstance(value, (dict, list)):
        hit = memo.get(id(value))
        if hit is None:
            hit = memo[id(value)] = (value, jsonb_text(value))
        return hit[1]
    return json.dumps(value, ensure_ascii=False)


def render_rows(names, rows, memo):
    """json_agg over composite rows: compact objects joined by ", \\n "."""
    keys = [json.dumps(n, ensure_ascii=False) + ":" for n in names]
    parts = []
    for values in rows:
        parts.append("{" + ",".join(k + value_text(v, memo) for k, v in zip(keys, values)) + "}")
    return ("[" + ", \n ".join(parts) + "]").encode("utf-8")


# ---------------------------------------------------------------- table

def infer_type(values):
    kinds = set()
    for v in values:
        if v is None:
            continue
        if isinstance(v, bool):
            kinds.add("boolean")
        elif isinstance(v, int):
            kinds.add("bigint")
        elif isinstance(v, float):
            kinds.add("numeric")
        elif isinstance(v, str):
            kinds.add("text")
        else:
            kinds.add("jsonb")
    if kinds <= {"bigint"}:
        return "bigint" if kinds else "text"
    if kinds <= {"bigint", "numeric"}:
        return "numeric"
    if len(kinds) == 1:
        return kinds.pop()
    return "jsonb"


class Table:
    def __init__(self, name, rows, schema="public"):
        self.name = name
        self.schema = schema
        columns = OrderedDict()
        for row in rows:
            for key in row:
                columns.setdefault(key, None)
        self.columns = list(columns)
        self.rows = [tuple(row.get(c) for c in self.columns) for row in rows]
        self.index = {c: i for i, c in enumerate(self.columns)}
        self.types = {c: infer_type(r[i] for r in self.rows) for i, c in enumerate(self.columns)}
        self._cache = OrderedDict()
        self._lock = threading.Lock()
        self.text_memo = {}

    def column(self, name):
        if name not in self.index:
            raise ApiError(400, "42703", f"column {self.name}.{name} does not exist")
        return self.index[name]


# ---------------------------------------------------------------- expressions

class Expr:
    """A column with an optional JSON path and cast, as in `col->a->>b::text`."""

    def __init__(self, column, path, cast, table):
        self.column = column
        self.path = path  # list of (operator, key)
        self.cast = cast
        self.col_index = table.column(column)
        col_type = table.types[column]
        if path and col_type not in ("jsonb", "json"):
            op = path[0][0]
            raise ApiError(404, "42883", f"operator does not exist: {col_type} {op} unknown",
                           hint="No operator matches the given name and argument types. "
                                "You might need to add explicit type casts.")
        if cast not in (None, "text", "json", "jsonb", "int", "integer", "bigint", "numeric"):
            raise ApiError(400, "42704", f'type "{cast}" does not exist')
        if cast == "text" or (path and path[-1][0] == "->>"):
            self.type = "text"
        elif path:
            self.type = "jsonb"
        else:
            self.type = col_type

    @property
    def default_name(self):
        return self.path[-1][1] if self.path else self.column

    def value(self, row):
        v = row[self.col_index]
        for op, key in self.path:
            if v is None:
                return None
            if INT_RE.match(key):
                v = v[int(key)] if isinstance(v, list) and -len(v) <= int(key) < len(v) else None
            else:
                v = v.get(key) if isinstance(v, dict) else None
            if op == "->>" and v is not None and not isinstance(v, str):
                v = jsonb_text(v)
        if self.cast == "text" and v is not None and not isinstance(v, str):
            v = jsonb_text(v) if isinstance(v, (dict, list)) else json.dumps(v)
        return v


def parse_expr(text, table, what):
    m = NAME_RE.match(text)
    if not m:
        raise parse_error(what, text)
    column, rest = m.group(0), text[m.end():]
    path = []
    while rest.startswith("->"):
        pm = PATH_RE.match(rest)
        if not pm:
            raise parse_error(what, text)
        path.append((pm.group(1), pm.group(2).strip()))
        rest = rest[pm.end():]
    cast = None
    if rest.startswith("::"):
        cast, rest = rest[2:].strip().lower(), ""
    if rest.strip():
        raise parse_error(what, text)
    return Expr(column, path, cast, table)


def split_top(text, sep=","):
    """Split at separators outside parentheses and double quotes."""
    parts, depth, quoted, cur = [], 0, False, []
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch == "(":
            depth += 1
        elif not quoted and ch == ")":
            depth -= 1
        if ch == sep and depth == 0 and not quoted:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    return parts


def parse_select(text, table):
    """[(output name, Expr)]; `*` expands to every column in table order."""
    if text is None or text.strip() == "":
        text = "*"
    fields = []
    for item in split_top(text):
        item = item.strip()
        if item == "*":
            fields.extend((c, Expr(c, [], None, table)) for c in table.columns)
            continue
        if not item:
            raise parse_error("select parameter", text)
        if "(" in item:
            rel = item.split("(")[0].split(":")[-1].strip("!")
            raise ApiError(400, "PGRST200",
                           f"Could not find a relationship between '{table.name}' and '{rel}' in the schema cache",
                           f"Searched for a foreign key relationship between '{table.name}' and '{rel}' "
                           f"in the schema '{table.schema}', but no matches were found.")
        alias = None
        m = re.match(r"^([A-Za-z_][A-Za-z0-9_$]*):(?!:)", item)
        if m:
            alias, item = m.group(1), item[m.end():]
        expr = parse_expr(item, table, "select parameter")
        fields.append((alias or expr.default_name, expr))
    return fields


# ---------------------------------------------------------------- filters

class Filter:
    def __init__(self, expr, negate, op, operand):
        self.expr = expr
        self.negate = negate
        self.op = op
        self.operand = operand
        self.test = make_test(expr.type, op, operand)

    def __call__(self, row):
        result = self.test(self.expr.value(row))
        if self.negate and result is not None:
            return not result
        return result


def parse_filter(key, value, table):
    expr = parse_expr(key, table, "filter")
    rest, negate = value, False
    if rest.startswith("not."):
        negate, rest = True, rest[4:]
    op, dot, operand = rest.partition(".")
    if not dot:
        raise parse_error("filter", value, "unexpected end of input expecting operator")
    if op in UNSUPPORTED_OPERATORS:
        raise ApiError(400, "PGRST100", f"operator {op} is not available in the local catalog service")
    if op not in OPERATORS:
        raise parse_error("filter", value, f'unexpected "{op[:1]}" expecting "not" or operator')
    return Filter(expr, negate, op, operand)


def cast_literal(col_type, text):
    """A filter literal as Postgres would read it for the column's type."""
    if col_type == "bigint":
        if not INT_RE.match(text.strip()):
            raise ApiError(400, "22P02", f'invalid input syntax for type bigint: "{text}"')
        return int(text)
    if col_type == "numeric":
        if not NUMERIC_RE.match(text.strip()):
            raise ApiError(400, "22P02", f'invalid input syntax for type numeric: "{text}"')
        return float(text)
    if col_type == "boolean":
        low = text.strip().lower()
        if low in ("t", "true", "y", "yes", "on", "1"):
            return True
        if low in ("f", "false", "n", "no", "off", "0"):
            return False
        raise ApiError(400, "22P02", f'invalid input syntax for type boolean: "{text}"')
    if col_type in ("jsonb", "json"):
        try:
            return json.loads(text)
        except ValueError:
            raise ApiError(400, "22P02", "invalid input syntax for type json",
                           f'Token "{text}" is invalid.') from None
    return text


def like_regex(pattern, flags=0):
    out = []
    for ch in pattern:
        out.append(".*" if ch in "*%" else "." if ch == "_" else re.escape(ch))
    return re.compile("^" + "".join(out) + "$", flags | re.DOTALL)


def parse_in_list(operand):
    if not (operand.startswith("(") and operand.endswith(")")):
        raise parse_error("filter", f"in.{operand}", 'expecting "("')
    items = []
    for part in split_top(operand[1:-1]):
        part = part.strip()
        if len(part) >= 2 and part[0] == part[-1] == '"':
            part = part[1:-1].replace('\\"', '"')
        items.append(part)
    return items


def make_test(col_type, op, operand):
    """A three-valued test (True, False, None for SQL NULL) over one value."""
    if op == "is":
        word = operand.lower()
        if word in ("null", "unknown"):
            return lambda v: v is None
        if word in ("true", "false"):
            want = word == "true"
            return lambda v: v is want
        raise parse_error("filter", f"is.{operand}", 'expecting "null", "true", "false" or "unknown"')
    if op in ("like", "ilike", "match", "imatch"):
        flags = re.IGNORECASE if op in ("ilike", "imatch") else 0
        rx = like_regex(operand, flags) if op in ("like", "ilike") else re.compile(operand, flags)
        search = rx.match if op in ("like", "ilike") else rx.search
        if col_type not in ("text",):
            raise ApiError(404, "42883", f"operator does not exist: {col_type} ~~ unknown")
        return lambda v: None if v is None else bool(search(v))
    if op == "in":
        wanted = [cast_literal(col_type, item) for item in parse_in_list(operand)]
        return lambda v: None if v is None else any(same_value(v, w) for w in wanted)
    literal = cast_literal(col_type, operand)
    key = sort_key_for(col_type)
    lit_key = key(literal)

    def test(v):
        if v is None:
            return None
        if op == "eq":
            return same_value(v, literal)
        if op == "neq":
            return not same_value(v, literal)
        try:
            a = key(v)
            return {"gt": a > lit_key, "gte": a >= lit_key, "lt": a < lit_key, "lte": a <= lit_key}[op]
        except TypeError:  # a stored value of another kind than the column's
            return None
    return test


def same_value(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    return a == b and (isinstance(a, (int, float)) == isinstance(b, (int, float)))


# ---------------------------------------------------------------- ordering

def jsonb_sort_key(v):
    # jsonb ordering: Object > Array > Boolean > Number > String > null
    if v is None:
        return (0,)
    if isinstance(v, str):
        return (1, v)
    if isinstance(v, bool):
        return (3, v)
    if isinstance(v, (int, float)):
        return (2, v)
    if isinstance(v, list):
        return (4, len(v), tuple(jsonb_sort_key(x) for x in v))
    return (5, len(v), tuple((k, jsonb_sort_key(x)) for k, x in jsonb_key_order(v)))


def sort_key_for(col_type):
    if col_type in ("jsonb", "json"):
        return jsonb_sort_key
    return lambda v: v


def parse_order(text, table):
    terms = []
    for item in split_top(text):
        item = item.strip()
        if not item:
            raise parse_error("order", text)
        parts = item.split(".")
        expr_text, mods = parts[0], [p.lower() for p in parts[1:]]
        desc, nulls_first = False, None
        for mod in mods:
            if mod in ("asc", "desc"):
                desc = mod == "desc"
            elif mod in ("nullsfirst", "nullslast"):
                nulls_first = mod == "nullsfirst"
            else:
                raise parse_error("order", text)
        if nulls_first is None:
            nulls_first = desc  # Postgres: NULLS LAST for ASC, NULLS FIRST for DESC
        terms.append((parse_expr(expr_text, table, "order"), desc, nulls_first))
    return terms


def apply_order(rows, terms):
    for expr, desc, nulls_first in reversed(terms):
        key = sort_key_for(expr.type)
        present = [r for r in rows if expr.value(r) is not None]
        absent = [r for r in rows if expr.value(r) is None]
        present.sort(key=lambda r: key(expr.value(r)), reverse=desc)
        rows = absent + present if nulls_first else present + absent
    return rows


# ---------------------------------------------------------------- ranges

def parse_int_param(name, text):
    if not INT_RE.match(text or ""):
        raise parse_error(f"{name} parameter", text)
    return int(text)


def top_level_range(method, headers, limit, offset):
    """(lower, upper or None) as PostgREST derives it from `Range` and limit/offset.

    Raises the 416 PostgREST gives for an empty range that was not asked for
    with limit=0.
    """
    header_lo, header_hi = 0, None
    raw = headers.get("range") if method in ("GET", "HEAD") else None
    if raw is not None:
        m = RANGE_RE.match(raw.strip())
        if m:
            header_lo = int(m.group(1))
            header_hi = int(m.group(2)) if m.group(2) else None
    header_empty = header_hi is not None and header_hi < header_lo
    lim_lo = offset or 0
    lim_hi = None if limit is None else lim_lo + limit - 1
    if limit == 0:
        return 0, -1
    lo = max(header_lo, lim_lo)
    his = [h for h in (header_hi, lim_hi) if h is not None]
    hi = min(his) if his else None
    if header_empty or (hi is not None and hi < lo):
        details = ("The lower boundary must be lower than or equal to the upper boundary in the Range header."
                   if header_empty else "Limit should be greater than or equal to zero.")
        raise ApiError(416, "PGRST103", "Requested range not satisfiable", details)
    return lo, hi


def prefer_count(headers):
    for raw in headers.get_all("prefer"):
        for pref in raw.split(","):
            pref = pref.strip()
            if pref in ("count=exact", "count=planned", "count=estimated"):
                return pref
    return None


# ---------------------------------------------------------------- the read

class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body


def canonical_query(params):
    ordered = sorted(params, key=lambda kv: kv[0])
    return "&".join(urllib.parse.quote(k, safe="-._~") + "=" + urllib.parse.quote(v, safe="-._~")
                    for k, v in ordered)


def read(table, method, query, headers, max_rows=None, star_total=False):
    """Answer a GET or HEAD on the table as PostgREST does.

    headers: an object with get(name) and get_all(name) over lower-case names.
    """
    params = urllib.parse.parse_qsl(query, keep_blank_values=True)
    select_text, order_text, limit, offset = None, None, None, None
    filters = []
    for key, value in params:
        if key == "select":
            select_text = value
        elif key == "order":
            order_text = value
        elif key == "limit":
            limit = parse_int_param("limit", value)
        elif key == "offset":
            offset = parse_int_param("offset", value)
        elif key in RESERVED_PARAMS:
            continue
        elif key in ("or", "and", "not.or", "not.and"):
            raise ApiError(400, "PGRST100", "logic trees (or/and) are not available in the local catalog service")
        else:
            filters.append((key, value))

    fields = parse_select(select_text, table)
    parsed_filters = [parse_filter(k, v, table) for k, v in filters]
    terms = parse_order(order_text, table) if order_text else []
    lo, hi = top_level_range(method, headers, limit, offset)
    if max_rows is not None and hi != -1:
        hi = lo + max_rows - 1 if hi is None else min(hi, lo + max_rows - 1)
    count_pref = prefer_count(headers)

    cache_key = (select_text, tuple(filters), order_text, lo, hi)
    with table._lock:
        cached = table._cache.get(cache_key)
        if cached is not None:
            table._cache.move_to_end(cache_key)
    if cached is None:
        rows = [r for r in table.rows if all(f(r) is True for f in parsed_filters)]
        if terms:
            rows = apply_order(rows, terms)
        page = rows[lo:] if hi is None else rows[lo:hi + 1]
        names = [name for name, _ in fields]
        body = render_rows(names, ([expr.value(r) for _, expr in fields] for r in page), table.text_memo)
        cached = (body, len(page), len(rows))
        with table._lock:
            table._cache[cache_key] = cached
            while len(table._cache) > 64:
                table._cache.popitem(last=False)
    body, page_rows, total_rows = cached

    total = total_rows if count_pref in ("count=exact", "count=estimated", "count=planned") else None
    if star_total:
        total = None
    upper = lo + page_rows - 1
    if total is None:
        status = 200
    elif lo > total:
        status = 416
    elif page_rows < total:
        status = 206
    else:
        status = 200
    range_text = f"{lo}-{upper}" if total != 0 and lo <= upper else "*"
    content_range = f"{range_text}/{'*' if total is None else total}"

    location = f"/{table.name}" + (f"?{canonical_query(params)}" if params else "")
    out_headers = [("Content-Range", content_range), ("Content-Location", location),
                   ("Content-Type", "application/json; charset=utf-8")]
    if count_pref:
        out_headers.append(("Preference-Applied", count_pref))
    if status == 416:
        err = ApiError(416, "PGRST103", "Requested range not satisfiable",
                       f"An offset of {lo} was requested, but there are only {total} rows.")
        body = err.body()
    return Answer(status, out_headers, b"" if method == "HEAD" else body)
