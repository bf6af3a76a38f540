#!/usr/bin/env python3
"""Reads a calendar file with independent readers and prints what they found, one JSON object
per event: python3-icalendar parses it and turns the file's own zone definition into a time
zone, python3-dateutil expands each recurrence in wall time, and each occurrence gets its
offset from the file's zone definition."""
import json
import sys

import icalendar
from dateutil.rrule import rrulestr

with open(sys.argv[1], 'rb') as f:
    calendar = icalendar.Calendar.from_ical(f.read())

definitions = {str(z['TZID']): z.to_tz() for z in calendar.walk('VTIMEZONE')}
zones = list(definitions)
print(json.dumps({'calendar': str(calendar.get('X-WR-CALNAME')), 'zones': zones}))
for event in calendar.walk('VEVENT'):
    start = event.decoded('DTSTART')
    item = {
        'uid': str(event['UID']),
        'summary': str(event['SUMMARY']),
        'start': start.isoformat(),
        'allDay': not hasattr(start, 'hour'),
    }
    if 'DTEND' in event:
        item['end'] = event.decoded('DTEND').isoformat()
    if 'RRULE' in event:
        rule = event['RRULE'].to_ical().decode()
        item['rrule'] = rule
        if hasattr(start, 'hour'):
            wall = start.replace(tzinfo=None)
            zone = definitions.get(str(event['DTSTART'].params.get('TZID')))
            occurrences = rrulestr(rule, dtstart=wall)[:4]
            item['next'] = [(zone.localize(o) if zone else o).isoformat() for o in occurrences]
    print(json.dumps(item, ensure_ascii=False))
