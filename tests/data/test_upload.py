import io

import numpy as np
import pandas as pd
import pytest

from vexo.data.upload import UploadError, looks_like_header, read_csv_upload
from vexo.workflow.sourcekit import DataLoadAPI


@pytest.mark.parametrize("content, header", [
    (b"x,cat,y\n1.5,red,2\n2.5,green,3\n", True),       # text over a numeric column
    (b"x,y\n1,2\n3,4\n5,\n", True),                     # a gap below does not hide it
    (b"a,b\nc,d\ne,f\n", False),                        # text rows are data
    (b"1,red\n2,green\n", False),                       # numbers in the first row
    (b"x,\n1,2\n", True),                               # a blank name beside a name
    (b"x,y\n", False),                                  # a single row
    (b"x,y\n1,a\nb,c\nd,e\n", False),                   # mostly text below
    # DataFrame.to_csv() with its index: a blank first name
    (pd.DataFrame({"a": [1.5, 2.5, 3.5], "y": [0, 1, 0]}).to_csv().encode(), True),
    (b"a,,y\n1,2,3\n4,5,6\n", True),
    (b"a,NA,y\n1,2,3\n4,5,6\n", True),
    (b",,\n1,2,3\n4,5,6\n", False),                     # blanks alone name nothing
    # values, not names: a missing-value marker, booleans, a level found below
    (b"red,-\n1,2\n3,4\n5,6\n", False),
    (b"red,?\n1,2\n3,4\n", False),
    (b"True,False\n0,1\n1,0\n1,1\n", False),
    (b"colour,x\nblue,1\nred,2\ngreen,3\n", True),      # names over text and numbers
    (b"red,x\nblue,1\nred,2\ngreen,3\n", False),        # "red" is a level found below
    (b"red,-\nblue,1.5\nred,2.5\n", False),
    (b"red,7\nblue,1.5\n", False),
])
def test_header_row_is_told_by_names_over_numbers(content, header):
    frame = pd.read_csv(io.StringIO(content.decode()), header=None)
    if header:
        with pytest.raises(UploadError, match="the file must have no header row") as refused:
            read_csv_upload(content)
        assert "to_csv(index=False, header=False)" in str(refused.value)
    else:
        assert read_csv_upload(content).shape == frame.shape


BOM = "\ufeff".encode()  # what a spreadsheet program's "CSV UTF-8" export writes first


@pytest.mark.parametrize("content", [
    b"5\n6\n7\n",                        # one numeric column
    b"5,red\n6,green\n7,blue\n",          # a number first, text beside it
    b"5,red\r\n6,green\r\n7,blue\r\n",    # the line ends such an export writes
    b'"5","red"\n"6","green"\n',         # every field quoted
    b"red,1\ngreen,2\nblue,3\n",          # a level first
    b"5,red\n6,green\n\n",                # a trailing empty line
])
def test_a_byte_order_mark_is_no_part_of_the_first_value(content):
    frame = read_csv_upload(BOM + content)
    # Recounted without the mark: the same table, value for value and type for type.
    pd.testing.assert_frame_equal(frame, pd.read_csv(io.BytesIO(content), header=None))
    texts = frame.select_dtypes(exclude="number").to_numpy().ravel().tolist()
    assert not any("\ufeff" in str(t) for t in texts)
    ds = DataLoadAPI().data_load(data=frame)
    assert not any("\ufeff" in str(v) for v in ds.data.ravel())


@pytest.mark.parametrize("content", [b"x,y\n1,2\n3,4\n", b"x,y\r\n1,2\r\n3,4\r\n",
                                     b'"x","y"\n1,2\n3,4\n'])
def test_a_header_row_after_a_byte_order_mark_is_refused_by_its_names(content):
    with pytest.raises(UploadError) as refused:
        read_csv_upload(BOM + content)
    assert 'the first row looks like a header row ("x", "y")' in str(refused.value)
    assert "\ufeff" not in str(refused.value)


@pytest.mark.parametrize("content", [BOM, BOM + b"\n  \n", BOM + BOM])
def test_a_byte_order_mark_alone_is_an_empty_file(content):
    with pytest.raises(UploadError, match="the file is empty"):
        read_csv_upload(content)


@pytest.mark.parametrize("data, empty_rows", [
    (b"5,red\r\n6,green\r\n", b",\r\n,\r\n"),         # rows a spreadsheet kept empty
    (b"5,red,1.5\n6,green,2.5\n", b",,\n\n,,\n"),
    (b"5,red\n,\n6,green\n", b",\n"),                    # an empty row between values stays
])
def test_empty_rows_after_the_last_value_are_left_out(data, empty_rows):
    frame = read_csv_upload(BOM + data + empty_rows)
    pd.testing.assert_frame_equal(frame, pd.read_csv(io.BytesIO(data), header=None))


def test_a_file_of_empty_rows_holds_no_value():
    with pytest.raises(UploadError, match="the file holds no value: every row is empty"):
        read_csv_upload(b",,\n,,\n")


MARKERS = ["na", "NONE", "missing", "#DIV/0!", "#VALUE!", "-", "?", "NaN", "N/A"]


LEVELS = ["red", "green", "blue", "red", "red", "blue", "green"]


@pytest.mark.parametrize("marker", MARKERS)
@pytest.mark.parametrize("gap, quoted, column", [
    (0, False, 0),     # under an id column, in the first row
    (3, False, 0),     # further down
    (0, True, 0),      # quoted
    (0, False, 1),     # beside a text column
])
def test_missing_value_markers_are_data_and_read_as_missing(marker, gap, quoted, column):
    numbers = [f"{v / 2:g}" for v in range(len(LEVELS))]
    numbers[gap] = f'"{marker}"' if quoted else marker
    rows = [(n, lv) if column == 0 else (lv, n) for n, lv in zip(numbers, LEVELS)]
    frame = read_csv_upload("".join(f"{a},{b}\n" for a, b in rows).encode())
    assert frame.shape == (len(LEVELS), 2)
    # The column stays numeric with one gap where the marker stood.
    read = frame[column]
    assert pd.api.types.is_float_dtype(read)
    assert np.flatnonzero(read.isna()).tolist() == [gap]
    np.testing.assert_array_equal(read.drop(index=gap).to_numpy(),
                                  [v / 2 for v in range(len(LEVELS)) if v != gap])
    assert frame[1 - column].tolist() == LEVELS
    # The data panel counts it as a missing value of a numerical attribute.
    summary = DataLoadAPI().data_load(data=frame).get_summary()["Numerical"]
    assert summary["Attribute"].tolist() == [f"X{column}"]
    assert summary[["Count", "Missing"]].iloc[0].tolist() == [len(LEVELS) - 1, 1]


@pytest.mark.parametrize("content", [
    b"id,colour\n1,red\n2,blue\nna,green\n",        # a marker below does not hide a header
    b"id,colour\n1,red\n#DIV/0!,blue\n3,green\n",
])
def test_a_header_over_a_column_with_markers_is_still_refused(content):
    with pytest.raises(UploadError, match=r'header row \("id", "colour"\)'):
        read_csv_upload(content)


@pytest.mark.parametrize("content", [
    b"red\ngreen;blue\n",        # a text column, one row with a semicolon
    b"1\n2\n3\n",                # one numeric column
    b"a;b,1\nc;d,2\n",            # semicolons inside comma-separated values
])
def test_semicolons_in_data_that_is_comma_separated_read(content):
    assert read_csv_upload(content).shape == pd.read_csv(io.BytesIO(content), header=None).shape


def test_a_first_record_with_a_field_beyond_128_kb_reads():
    long_text = "a" * 200_000
    frame = read_csv_upload(f'"{long_text}",1\nb,2\nc,3\n'.encode())
    assert frame.shape == (3, 2) and frame.iloc[0, 0] == long_text


@pytest.mark.parametrize("content, text", [
    (b"\xff\xfe1,2\n", "not UTF-8 text"),
    (b"  \n", "the file is empty"),
    (b'1,"2\n3,4\n', "cannot be read as comma-separated data"),
    (b",".join([b"1"] * 10_001), "10001 columns; at most 10000"),
    (b'"a,b",' * 10_001 + b"\n", "10002 columns"),  # quoted commas are not separators
    # Another separator reads as one column of text rows.
    (b"1.5;red;2\n2.5;green;3\n", "separated by semicolons, not by commas"),
    (b"1.5\tred\t2\n2.5\tgreen\t3\n", "separated by tabs, not by commas"),
])
def test_unreadable_files_are_refused_with_why(content, text):
    with pytest.raises(UploadError, match=text):
        read_csv_upload(content)


@pytest.mark.parametrize("content, text", [
    ("1,2\n", r"got str: pass text\.encode\('utf-8'\)\.$"),
    (None, r"got NoneType\.$"),
    ([b"1,2\n"], r"got list\.$"),
])
def test_content_that_is_no_bytes_is_refused_by_name(content, text):
    with pytest.raises(TypeError, match=r"^content must be the uploaded file's bytes \(bytes, "
                                        r"bytearray or memoryview\), " + text):
        read_csv_upload(content)
    assert read_csv_upload(memoryview(b"1,2\n3,4\n")).shape == (2, 2)


@pytest.mark.parametrize("rows, distinct, announced", [
    (120, 120, True),    # every value its own level
    (1000, 51, True),    # more than 50
    (1000, 50, False),
    (20, 11, True),      # more than a tenth of the rows and more than 10
    (20, 10, False),     # a small table's few levels pass quietly
])
def test_many_levels_are_announced_when_made_categorical(rows, distinct, announced):
    frame = pd.DataFrame({"v": np.arange(rows) % distinct * 0.5, "w": np.arange(rows)})
    ds = DataLoadAPI().data_load(data=frame)
    ds.set_meta("v", "numerical")
    note = ds.set_meta("v", "categorical")
    assert ds.meta_info["v"]["type"] == "categorical"
    assert (note == f'Attribute "v" is now categorical with {distinct} levels: each of its '
            "distinct values becomes a level of its own.") if announced else note is None
